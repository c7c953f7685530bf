// The gap an area's lock is left free between two holds of a batch of
// updates, so that other programs that want the lock get it in between.
// Kept apart from either format: Squish and JAM batches hold alike.
#ifndef KESTRAN_MSGBASE_HOLD_GAP_H
#define KESTRAN_MSGBASE_HOLD_GAP_H

#include <cstdint>

// Time the lock is left free after every hold, in nanoseconds: long enough
// for a program that waits for the lock blocked (F_SETLKW), woken by the
// release, to be scheduled and take it; a gap of a few microseconds is over
// before it runs, and it waits on.
constexpr int64_t kBatchGapNanos = 100000;
// After this much holding (in nanoseconds) since the last long gap, the gap
// is long: longer than a program that polls for the lock every millisecond
// takes between two tries, so such a program always gets its turn too.
constexpr int64_t kBatchLongGapEveryNanos = 16000000;
// Length of a long gap, in nanoseconds.
constexpr int64_t kBatchLongGapNanos = 1500000;

// When the lock was taken and until when it stays free after a hold (monotonic nanoseconds).
struct HoldGaps {
  int64_t locked_at = 0;            // when the current hold began
  int64_t free_until = 0;           // the next hold waits until then
  int64_t held_since_long_gap = 0;  // nanoseconds held since the last long gap
};

// Waits until the gap after the last hold is over.
void wait_for_gap(const HoldGaps& gaps);
// Notes that a hold begins now.
void hold_began(HoldGaps& gaps);
// Notes that the hold ended now, and sets the gap that the next hold waits for.
void hold_ended(HoldGaps& gaps);

#endif
