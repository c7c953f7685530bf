/*
 * Visits the area's messages once in ascending order, fills each table entry with flags, unique id
 * and header links, and feeds the message's keys to the key index. The index answers in batches,
 * so parents and keeper marks in the table are complete only after the last run of the queue.
 */
#include "link/message_scan.h"

#include <cstdio>

#include "link/control_info.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/stop_request.h"

namespace {

// Applies what running the key queue found to the table.
void run_key_queue(LinkEntry* table, KeyIndex& keys) {
  KeyOutcome out[kKeyQueue];
  const uint32_t n = key_queue_run(keys, out);
  for (uint32_t i = 0; i < n; ++i) {
    LinkEntry& e = table[out[i].entry];
    e.parent = out[i].parent;
    // Zero means no earlier holder. If messages 3 and 7 share a MSGID, the outcome for 7 names 3
    // here, so 3 loses the mark and 7 takes it.
    if (out[i].held != 0) table[out[i].held].flags &= uint16_t(~kEntryKeeper);
    if (out[i].keeps) e.flags |= kEntryKeeper;
  }
}

}  // namespace

void note_message_keys(LinkEntry* table, uint32_t m, KeyBytes msgid, KeyBytes reply, KeyIndex& keys) {
  const LinkEntry& e = table[m];
  // An entry that already has a reply-to asks for no parent, but its MSGID is still entered.
  if (key_queue_push(keys, m, msgid, reply, entry_present(e) && e.replyto == 0)) run_key_queue(table, keys);
}

void finish_message_keys(LinkEntry* table, KeyIndex& keys) { run_key_queue(table, keys); }

// One header record and one control buffer serve every message; the keys
// are queued after the message is closed, and run when the queue is full, as
// a comparison may read another message again.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys) {
  print_phase(path, "Read");

  MessageHeader header;
  char control[kControlBufferSize];
  uint32_t unreadable = 0;
  // The 64-bit counter lets the loop end even when count is the largest 32-bit value.
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    if (stop_area(path)) return 0;
    LinkEntry& e = table[m];
    MessageHandle* msg = message_open(area, kOpenRead, m);
    if (!msg) {
      ++unreadable;
      continue;
    }
    // Set before the read, so a message whose read fails stays present, but without keys.
    e.flags = kEntryPresent;
    e.umsgid = message_uid(area, m);
    if (e.umsgid == 0) print_error("\nERROR: (%s) No umsgid.\n", path);

    if (message_read(msg, &header, 0, 0, nullptr, kControlBufferSize, control) != 0) {
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (message_close(msg) == -1) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        finish_message_keys(table, keys);
        return 0;
      }
      continue;
    }

    // Must precede note_message_keys, which tests the reply-to set here.
    take_header_links(e, header);
    const ControlKeys found = parse_control_info(control);

    if (message_close(msg) == -1) print_error("\nERROR: Close MSG failure.\n");
    note_message_keys(table, m, found.msgid, found.reply, keys);
  }
  finish_message_keys(table, keys);
  if (unreadable > 0) {
    std::fprintf(stderr,
                 "\nWARNING: (%s) %lu of %lu messages could not be read (area damaged, or messages deleted during "
                 "the run).\n",
                 path, static_cast<unsigned long>(unreadable), static_cast<unsigned long>(count));
  }
  return 1;
}
