#include "link/jam_scan.h"

#include <cstdio>
#include <cstring>

#include "msgbase/jam_links.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/stop_request.h"

namespace {

// The value of subfield `id` of the open message, into `buf` (kKeyMax + 1
// bytes): its data up to its first NUL, cut to kKeyMax. Empty without one.
KeyBytes subfield_key(MessageHandle* msg, uint32_t id, char* buf) {
  if (message_subfield(msg, id, buf, kKeyMax + 1) < 0) buf[0] = '\0';
  return KeyBytes{buf, std::strlen(buf)};
}

// Applies what running the key queue found to the table.
void run_key_queue(JamEntry* table, KeyIndex& keys) {
  KeyOutcome out[kKeyQueue];
  const uint32_t n = key_queue_run(keys, out);
  for (uint32_t i = 0; i < n; ++i) {
    JamEntry& e = table[out[i].entry];
    e.parent = out[i].parent;
    if (out[i].held != 0) table[out[i].held].keeper = false;
    if (out[i].keeps) e.keeper = true;
  }
}

}  // namespace

// The keys are queued after the message is closed and run when the queue is
// full, as a comparison may read another message again.
int64_t scan_jam_messages(JamEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys) {
  print_phase(path, "Read");

  MessageHeader header;
  char msgid_buf[kKeyMax + 1];
  char reply_buf[kKeyMax + 1];
  uint32_t unreadable = 0;
  int64_t live = 0;
  for (uint64_t n64 = 1; n64 <= count; ++n64) {
    const uint32_t n = uint32_t(n64);
    if (stop_area(path)) return -1;
    JamEntry& e = table[n];
    MessageHandle* msg = message_open(area, kOpenRead, n);
    if (!msg) {
      if (update_failure(area) != kOpenNoMessage) ++unreadable;
      continue;
    }
    if (message_read(msg, &header, 0, 0, nullptr, 0, nullptr) != 0) {
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      ++unreadable;
      if (message_close(msg) == -1) {
        print_error("\nERROR: (%s) Close MSG failure.\n", path);
        run_key_queue(table, keys);
        return -1;
      }
      continue;
    }
    const KeyBytes msgid = subfield_key(msg, kJamMsgidSubfield, msgid_buf);
    const KeyBytes reply = subfield_key(msg, kJamReplySubfield, reply_buf);
    if (message_close(msg) == -1) print_error("\nERROR: Close MSG failure.\n");

    e.live = true;
    ++live;
    e.read = JamLinks{jam_reply_to(header), jam_reply_1st(header), jam_reply_next(header)};
    e.links = e.read;
    if (key_queue_push(keys, n, msgid, reply, e.read.reply_to == 0)) run_key_queue(table, keys);
  }
  run_key_queue(table, keys);
  if (unreadable > 0) {
    std::fprintf(stderr,
                 "\nWARNING: (%s) %lu of %lu messages could not be read (area damaged, or messages deleted during "
                 "the run).\n",
                 path, static_cast<unsigned long>(unreadable), static_cast<unsigned long>(count));
  }
  return live;
}
