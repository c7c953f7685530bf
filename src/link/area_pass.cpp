#include "link/area_pass.h"

#include <cstdint>
#include <cstdio>

#include "link/failure_cause.h"
#include "link/jam_pass.h"
#include "link/key_index.h"
#include "link/link_table.h"
#include "link/link_write.h"
#include "link/message_scan.h"
#include "link/reply_match.h"
#include "link/squish_pass.h"
#include "link/thread_check.h"
#include "msgbase/msgbase.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/run_state.h"
#include "run/stop_request.h"

namespace {

// The three phases for each format, by the names they share.
int64_t scan(LinkEntry* table, const char* path, uint32_t n, AreaHandle* area, KeyIndex& keys) {
  return scan_messages(table, path, n, area, keys) == 1 ? int64_t(n) : int64_t(-1);
}
int64_t scan(JamEntry* table, const char* path, uint32_t n, AreaHandle* area, KeyIndex& keys) {
  return scan_messages(table, path, n, area, keys);
}
void match(LinkEntry* table, const char* path, uint32_t n, AreaHandle*, KeyIndex& keys) {
  match_replies(table, path, n, keys);
}
void match(JamEntry* table, const char* path, uint32_t n, AreaHandle* area, KeyIndex& keys) {
  match_replies(table, path, n, JamPass::first_number(area), keys);
}
void write(LinkEntry* table, const char* path, const char* tag, uint32_t n, uint32_t, AreaHandle* area) {
  write_links(table, path, n, area, tag);
}
void write(JamEntry* table, const char* path, const char* tag, uint32_t n, uint32_t live, AreaHandle* area) {
  write_links(table, path, n, live, area, tag);
}

// How the work on an open area ended.
enum class PassEnd {
  kDone,         // the area is still open, for link_area to close
  kClosed,       // memory could not be had: the area was closed, the run goes on
  kCloseFailed,  // memory could not be had, and the close failed too: the run stops
};

// The work on the open area of n messages (at least 1) between its count
// and its close: table and key index, scan, matching, write-back. An area
// without a live message (JAM) prints the "Empty" line after its scan. The
// key index lives from the scan to the end of matching; write-back needs
// only the table.
template <class Pass>
PassEnd link_open_area(AreaHandle* area, const char* path, const char* tag, uint32_t n) {
  typename Pass::Entry* table = link_table_new<typename Pass::Entry>(n);
  KeyIndex keys;
  if (!table || !key_index_new(&keys, area, Pass::kAreaType, n)) {
    link_table_free(table);
    // "memmory" is spelled as sysops' scripts expect it; kept on purpose.
    print_error("\nERROR: (%s) Out of memmory.\n", path);
    if (area_close(area) != 0) {
      print_error("\nERROR: MSGAPI close area failure.\n");
      return PassEnd::kCloseFailed;
    }
    return PassEnd::kClosed;
  }
  const int64_t read = scan(table, path, n, area, keys);
  const bool empty = read == 0 && Pass::kEmptyWithoutLive;
  if (empty) print_empty(path);
  if (read >= 0 && !empty) match(table, path, n, area, keys);
  key_index_free(&keys);
  if (read >= 0 && !empty) write(table, path, tag, n, uint32_t(read), area);
  link_table_free(table);
  return PassEnd::kDone;
}

}  // namespace

int link_area(const char* path) { return link_tagged_area(path, nullptr); }

int link_tagged_area(const char* path, const char* tag) {
  if (stop_area(path)) return 0;
  if (check_threads) return check_area(path);
  const int32_t type = area_type_of(path);
  if (type == kAreaTypeBoth) {
    print_error("\nERROR: (%s) Both a Squish and a JAM area have this path, area not linked.\n", path);
    return 1;
  }
  const bool jam = type == kJamAreaType;
  AreaOpenFailure why;
  AreaHandle* area =
      area_open_why(path, dry_run ? kAreaOpenDryRun : kAreaOpenWord0, jam ? kJamAreaType : kSquishAreaType, &why);
  if (!area) {
    // A tosser configuration lists its areas before anything was tossed
    // into them: such an area is no trouble.
    if (fidoconfig_run && why.why == kAreaMissing) {
      print_empty(path);
      return 1;
    }
    print_error("\nERROR: (%s) MSGAPI open area failure.\n", path);
    print_open_cause(path, tag, why);
    return 1;
  }

  const int32_t count = message_count(area);
  if (count == -1) {
    print_error("\nERROR: (%s) MSGAPI get number of messages failure.\n", path);
    // The area is closed here too, so that no handle (and no descriptor
    // of a shared area) outlives the pass; the run still stops.
    area_close(area);
    return 0;
  }
  const uint32_t n = uint32_t(count);

  if (n == 0) {
    print_empty(path);
  } else {
    const PassEnd end =
        jam ? link_open_area<JamPass>(area, path, tag, n) : link_open_area<SquishPass>(area, path, tag, n);
    if (end == PassEnd::kClosed) return 1;
    if (end == PassEnd::kCloseFailed) return 0;
  }

  if (area_close(area) != 0) {
    print_error("\nERROR: (%s) MSGAPI close area failure.\n", path);
    return 0;
  }
  // After a stop signal no further area is begun.
  return stop_signal ? 0 : 1;
}
