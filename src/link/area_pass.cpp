#include "link/area_pass.h"

#include <cstdint>
#include <cstdio>

#include "link/jam_pass.h"
#include "link/key_index.h"
#include "link/link_table.h"
#include "link/link_write.h"
#include "link/message_scan.h"
#include "link/reply_match.h"
#include "msgbase/msgbase.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/run_state.h"
#include "run/stop_request.h"

int link_area(const char* path) {
  if (stop_area(path)) return 0;
  const int32_t type = area_type_of(path);
  if (type == kAreaTypeBoth) {
    print_error("\nERROR: (%s) Both a Squish and a JAM area have this path, area not linked.\n", path);
    return 1;
  }
  const bool jam = type == kJamAreaType;
  AreaHandle* area = area_open(path, dry_run ? kAreaOpenDryRun : kAreaOpenWord0, jam ? kJamAreaType : kSquishAreaType);
  if (!area) {
    print_error("\nERROR: (%s) MSGAPI open area failure.\n", path);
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
  } else if (jam) {
    link_jam_area(area, path, n);
  } else {
    LinkEntry* table = link_table_new(n);
    KeyIndex keys;
    if (!table || !key_index_new(&keys, area, kSquishAreaType, n)) {
      link_table_free(table);
      // "memmory" is spelled as sysops' scripts expect it; kept on purpose.
      print_error("\nERROR: (%s) Out of memmory.\n", path);
      if (area_close(area) != 0) {
        print_error("\nERROR: MSGAPI close area failure.\n");
        return 0;
      }
      return 1;
    }
    // The key index lives from the scan to the end of matching; write-back
    // needs only the table.
    const bool scanned = scan_messages(table, path, n, area, keys) == 1;
    if (scanned) match_replies(table, path, n, keys);
    key_index_free(&keys);
    if (scanned) write_links(table, path, n, area);
    link_table_free(table);
  }

  if (area_close(area) != 0) {
    print_error("\nERROR: (%s) MSGAPI close area failure.\n", path);
    return 0;
  }
  // After a stop signal no further area is begun.
  return stop_signal ? 0 : 1;
}
