#include "msgbase/hold_gap.h"

#include <sched.h>
#include <time.h>

#include "msgbase/file_lock.h"

namespace {

// Waits shorter than this are spent yielding the processor rather than
// sleeping, whose timer slack would make them many times longer.
constexpr int64_t kSleepFromNanos = 20000;

}  // namespace

// Yields or sleeps until free_until has passed.
void wait_for_gap(const HoldGaps& gaps) {
  for (;;) {
    const int64_t left = gaps.free_until - monotonic_nanos();
    if (left <= 0) return;
    if (left < kSleepFromNanos) {
      sched_yield();
    } else {
      struct timespec pause = {time_t(left / 1000000000), long(left % 1000000000)};
      nanosleep(&pause, nullptr);
    }
  }
}

void hold_began(HoldGaps& gaps) { gaps.locked_at = monotonic_nanos(); }

// Leaves the lock free after this hold for kBatchGapNanos. After every
// kBatchLongGapEveryNanos of holding the gap is kBatchLongGapNanos instead,
// for programs that poll for the lock.
void hold_ended(HoldGaps& gaps) {
  const int64_t now = monotonic_nanos();
  const int64_t hold = now - gaps.locked_at;
  gaps.held_since_long_gap += hold;
  int64_t gap = kBatchGapNanos;
  if (gaps.held_since_long_gap >= kBatchLongGapEveryNanos) {
    gap = kBatchLongGapNanos;
    gaps.held_since_long_gap = 0;
  }
  gaps.free_until = now + gap;
}
