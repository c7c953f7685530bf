#include "link/message_scan.h"

#include <cstdio>

#include "link/jam_pass.h"
#include "link/squish_pass.h"
#include "msgbase/area_limits.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/stop_request.h"

namespace {

// The numbers that could not be read: how many, and the first few.
struct Unreadable {
  uint32_t count = 0;
  uint32_t named[kNamedUnreadable] = {};
  uint32_t too_long = 0;  // of them, JAM headers with more subfield bytes than a header may have
};

void note_unreadable(Unreadable& u, uint32_t number) {
  if (u.count < kNamedUnreadable) u.named[u.count] = number;
  ++u.count;
}

// The warning, and the line that names the numbers as the area's readers
// show them (a JAM message by its JAM number):
//   "  Not read: message 5."
//   "  Not read: messages 5, 9 and 12."
//   "  Not read: messages 5, 6, 7, 8, 9, 10, 11, 12 and 4 more."
void report_unreadable(const Unreadable& u, const char* path, uint32_t count) {
  if (u.count == 0) return;
  std::fprintf(stderr,
               "\nWARNING: (%s) %lu of %lu messages could not be read (area damaged, or messages deleted during "
               "the run).\n",
               path, static_cast<unsigned long>(u.count), static_cast<unsigned long>(count));
  const uint32_t named = u.count < kNamedUnreadable ? u.count : kNamedUnreadable;
  std::fprintf(stderr, "  Not read: message%s %lu", u.count == 1 ? "" : "s", static_cast<unsigned long>(u.named[0]));
  for (uint32_t i = 1; i < named; ++i) {
    const bool last = i + 1 == named && named == u.count;
    std::fprintf(stderr, "%s%lu", last ? " and " : ", ", static_cast<unsigned long>(u.named[i]));
  }
  if (u.count > named) std::fprintf(stderr, " and %lu more", static_cast<unsigned long>(u.count - named));
  std::fprintf(stderr, ".\n");
  if (u.too_long > 0) {
    std::fprintf(stderr, "  %lu of them %s more than %lu bytes of subfields, the most a header may have.\n",
                 static_cast<unsigned long>(u.too_long), u.too_long == 1 ? "has" : "have",
                 static_cast<unsigned long>(kJamMaxSubfieldBytes));
  }
}

// Applies what running the key queue found to the table.
template <class Pass>
void run_key_queue(typename Pass::Entry* table, KeyIndex& keys) {
  KeyOutcome out[kKeyQueue];
  const uint32_t n = key_queue_run(keys, out);
  for (uint32_t i = 0; i < n; ++i) {
    typename Pass::Entry& e = table[out[i].entry];
    e.parent = out[i].parent;
    if (out[i].held != 0) Pass::set_keeper(table[out[i].held], false);
    if (out[i].keeps) Pass::set_keeper(e, true);
  }
}

// One reader serves every message; the keys are queued after the message is
// closed and run when the queue is full, as a comparison may read another
// message again. Returns the messages read, or -1 when the scan stopped.
template <class Pass>
int64_t scan_area(typename Pass::Entry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys) {
  print_phase(path, "Read");
  const uint32_t first_number = Pass::first_number(area);
  typename Pass::Reader reader;
  Unreadable unreadable;
  int64_t read = 0;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    if (stop_area(path)) return -1;
    typename Pass::Entry& e = table[m];
    MessageHandle* msg = message_open(area, kOpenRead, m);
    if (!msg) {
      const int32_t why = update_failure(area);
      if (why != kOpenNoMessage) note_unreadable(unreadable, first_number + m - 1);
      if (why == kOpenHeaderTooLong) ++unreadable.too_long;
      continue;
    }
    KeyBytes msgid;
    KeyBytes reply;
    if (Pass::read(e, area, msg, m, path, reader, &msgid, &reply) != 0) {
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (Pass::kReadFailureUnread) note_unreadable(unreadable, first_number + m - 1);
      if (message_close(msg) == -1) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        run_key_queue<Pass>(table, keys);
        return -1;
      }
      continue;
    }
    ++read;
    if (message_close(msg) == -1) print_error("\nERROR: Close MSG failure.\n");
    if (key_queue_push(keys, m, msgid, reply, Pass::wants_parent(e))) run_key_queue<Pass>(table, keys);
  }
  run_key_queue<Pass>(table, keys);
  report_unreadable(unreadable, path, count);
  return read;
}

}  // namespace

int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys) {
  return scan_area<SquishPass>(table, path, count, area, keys) >= 0 ? 1 : 0;
}

int64_t scan_messages(JamEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys) {
  return scan_area<JamPass>(table, path, count, area, keys);
}

void note_message_keys(LinkEntry* table, uint32_t m, KeyBytes msgid, KeyBytes reply, KeyIndex& keys) {
  if (key_queue_push(keys, m, msgid, reply, SquishPass::wants_parent(table[m]))) {
    run_key_queue<SquishPass>(table, keys);
  }
}

void finish_message_keys(LinkEntry* table, KeyIndex& keys) { run_key_queue<SquishPass>(table, keys); }
