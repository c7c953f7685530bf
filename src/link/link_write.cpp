#include "link/link_write.h"

#include <cstdio>

#include "link/jam_pass.h"
#include "link/squish_pass.h"
#include "link/update_holds.h"
#include "run/error_line.h"
#include "run/progress_line.h"
#include "run/run_state.h"

namespace {

// Number of the kBatchHeaders-th changed entry from m on, or of the last
// such entry when there are fewer: the batch that starts at m covers up to
// it (an entry that loses its changes before its turn is passed over then).
template <class Pass>
uint32_t batch_last(const typename Pass::Entry* table, uint32_t count, uint32_t m) {
  uint32_t last = m;
  int found = 0;
  for (uint64_t i = m; i <= count && found < kBatchHeaders; ++i) {
    if (Pass::changed(table[i])) {
      last = uint32_t(i);
      ++found;
    }
  }
  return last;
}

// Before the first update: every changed message whose frame the area's own
// structure rules out for updates (its lengths lie, another frame claims it)
// is reported as a failed open and taken out of the run, before any parent
// of it is written.
template <class Pass>
void take_out_unupdatable(typename Pass::Entry* table, uint32_t count, const UpdateHolds& holds) {
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    Pass::settle(table, table[m]);
    if (!Pass::changed(table[m]) || message_updatable(holds.area, m) != 0) continue;
    std::fprintf(stderr, "\nWARNING: (%s) Open MSG failure. (%lu)\n", holds.path,
                 static_cast<unsigned long>(holds.first_number + m - 1));
    Pass::take_out(table, table[m]);
  }
}

// The updates go in batches (update_holds.h): one hold of the area's lock
// serves up to kBatchHeaders consecutive updates, or about kBatchMicros, and
// is released before any failure is printed.
template <class Pass>
void write_area(typename Pass::Entry* table, const char* path, const char* tag, uint32_t count, uint32_t total,
                AreaHandle* area) {
  print_phase(path, "Write");

  int32_t updated = 0;
  int32_t changed_since = 0;
  UpdateHolds holds;
  holds.area = area;
  holds.path = path;
  holds.tag = tag;
  holds.first_number = Pass::first_number(area);
  if constexpr (Pass::kTakesOutUnupdatable) take_out_unupdatable<Pass>(table, count, holds);
  MessageHeader header;
  for (uint64_t m64 = 1; m64 <= count; ++m64) {
    const uint32_t m = uint32_t(m64);
    typename Pass::Entry& e = table[m];
    Pass::settle(table, e);
    if (!Pass::changed(e)) continue;
    if (!heed_stop(holds)) return;
    if (holds.giving_up) {
      // Counted: every header that the run would have rewritten.
      Pass::not_written(e, true);
      ++holds.given_up;
      continue;
    }
    const uint32_t last = hold_covers(holds, m) ? holds.last : batch_last<Pass>(table, count, m);
    MessageHandle* msg = nullptr;
    int32_t why = kUpdateRefused;
    switch (open_update(holds, m, last, &msg, &why)) {
      case UpdateOpen::kOpened: break;
      case UpdateOpen::kFailed:
        if (Pass::kRefusalIsChange && !fails_the_area(why)) {
          ++changed_since;
        } else {
          report_open_failure(holds, m, why);
        }
        Pass::not_written(e, holds.giving_up != nullptr);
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
      Pass::not_written(e, false);
      continue;
    }
    if (!Pass::apply(e, header)) {
      ++changed_since;
      if (!close_update(holds, msg, false)) {
        close_failed(holds);
        return;
      }
      continue;
    }
    const bool written = message_write(msg, 0, &header, nullptr, 0, 0, 0, nullptr) == 0;
    const bool closed = close_update(holds, msg, !written);
    if (!written) {
      print_error("\nERROR: (%s) Write MSG failure. (%lu)\n", path,
                  static_cast<unsigned long>(holds.first_number + m - 1));
      Pass::not_written(e, false);
    } else {
      ++updated;
    }
    if (!closed) {
      close_failed(holds);
      return;
    }
  }
  if (!end_holds(holds)) return;
  if (holds.giving_up) Pass::after_give_up(table, count);

  report_given_up(holds);
  if (changed_since > 0) {
    updates_left = int32_t(uint32_t(updates_left) + uint32_t(changed_since));
    std::fprintf(stderr,
                 "\nWARNING: (%s) %d headers were changed by another program during the run: left for the next "
                 "run.\n",
                 path, int(changed_since));
  }
  print_updated(path, updated, int32_t(total));
  // Added in unsigned arithmetic: the totals wrap rather than overflow.
  total_messages = int32_t(uint32_t(total_messages) + total);
  total_updated = int32_t(uint32_t(total_updated) + uint32_t(updated));
}

}  // namespace

void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, const char* tag) {
  write_area<SquishPass>(table, path, tag, count, count, area);
}

void write_links(JamEntry* table, const char* path, uint32_t count, uint32_t total, AreaHandle* area,
                 const char* tag) {
  write_area<JamPass>(table, path, tag, count, total, area);
}
