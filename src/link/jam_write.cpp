#include "link/jam_write.h"

#include <cstdio>

#include "link/update_holds.h"
#include "msgbase/jam_links.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/run_state.h"

namespace {

bool links_changed(const JamEntry& e) { return e.live && !(e.links == e.read); }

// The links of a header as stored.
JamLinks header_links(const MessageHeader& h) { return JamLinks{jam_reply_to(h), jam_reply_1st(h), jam_reply_next(h)}; }

// Number of the kBatchHeaders-th changed entry from m on, or of the last
// such entry when there are fewer: the hold that starts at m covers up to it.
uint32_t batch_last(const JamEntry* table, uint32_t count, uint32_t m) {
  uint32_t last = m;
  int found = 0;
  for (uint64_t i = m; i <= count && found < kBatchHeaders; ++i) {
    if (links_changed(table[i])) {
      last = uint32_t(i);
      ++found;
    }
  }
  return last;
}

}  // namespace

// The reply_to links are the tree and the chain fields only its index, so
// a header skipped here, or a failed write, leaves nothing that the next
// run does not put right: it derives the chains from reply_to again.
void write_jam_links(JamEntry* table, const char* path, uint32_t count, uint32_t live, AreaHandle* area) {
  print_phase(path, "Write");

  int32_t updated = 0;
  int32_t changed_since = 0;
  UpdateHolds holds;
  holds.area = area;
  holds.path = path;
  // The lines name a message by its JAM number, as readers show it.
  holds.first_number = message_uid(area, 1);
  MessageHeader header;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    const JamEntry& e = table[m];
    if (!links_changed(e)) continue;
    if (!heed_stop(holds)) return;
    if (holds.giving_up) {
      ++holds.given_up;
      continue;
    }
    const uint32_t last = hold_covers(holds, m) ? holds.last : batch_last(table, count, m);
    MessageHandle* msg = nullptr;
    int32_t why = kUpdateRefused;
    switch (open_update(holds, m, last, &msg, &why)) {
      case UpdateOpen::kOpened: break;
      case UpdateOpen::kFailed:
        if (fails_the_area(why)) {
          report_open_failure(holds, m, why);
        } else {
          ++changed_since;
        }
        continue;
      case UpdateOpen::kEnd: return;
    }
    if (message_read(msg, &header, 0, 0, nullptr, 0, nullptr) != 0) {
      const bool closed = close_update(holds, msg, true);
      print_error("\nERROR: (%s) Read MSG failure.\n", path);
      if (!closed) {
        close_failed(holds);
        return;
      }
      continue;
    }
    if (!(header_links(header) == e.read)) {
      ++changed_since;
      if (!close_update(holds, msg, false)) {
        close_failed(holds);
        return;
      }
      continue;
    }
    set_jam_reply_to(header, e.links.reply_to);
    set_jam_reply_1st(header, e.links.reply_1st);
    set_jam_reply_next(header, e.links.reply_next);
    const bool written = message_write(msg, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
    const bool closed = close_update(holds, msg, !written);
    if (!written) {
      print_error("\nERROR: (%s) Write MSG failure. (%lu)\n", path, static_cast<unsigned long>(message_uid(area, m)));
    } else {
      ++updated;
    }
    if (!closed) {
      close_failed(holds);
      return;
    }
  }
  if (!end_holds(holds)) return;

  report_given_up(holds);
  if (changed_since > 0) {
    updates_left = int32_t(uint32_t(updates_left) + uint32_t(changed_since));
    std::fprintf(stderr, "\nWARNING: (%s) %d headers were changed by another program during the run: left for the next run.\n",
                 path, int(changed_since));
  }
  print_updated(path, updated, int32_t(live));
  total_messages = int32_t(uint32_t(total_messages) + live);
  total_updated = int32_t(uint32_t(total_updated) + uint32_t(updated));
}
