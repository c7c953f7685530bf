#include "msgbase/hold_gap.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "msgbase/area_file.h"
#include "msgbase/file_lock.h"

namespace {

// Whether the stretches between holds are left free at all. The fuzz build
// (KESTRAN_FUZZ_NO_GAPS) leaves none: its one process shares its areas with
// nobody, and the gaps' sleeps would be most of its time.
#ifdef KESTRAN_FUZZ_NO_GAPS
constexpr bool kLeaveGaps = false;
#else
constexpr bool kLeaveGaps = true;
#endif
// Waits shorter than this are spent yielding the processor rather than
// sleeping, whose timer slack would make them many times longer.
constexpr int64_t kSleepFromNanos = 20000;
// Yields or sleeps until `until` (monotonic nanoseconds) has passed.
void sleep_until(int64_t until) {
  for (;;) {
    const int64_t left = until - monotonic_nanos();
    if (left <= 0) return;
    if (left < kSleepFromNanos) {
      sched_yield();
    } else {
      struct timespec pause = {time_t(left / 1000000000), long(left % 1000000000)};
      nanosleep(&pause, nullptr);
    }
  }
}

// True when a stretch for another program's writes may begin: the holding
// since the last one began has lasted kWriterGapEveryNanos.
bool writer_gap_due(const HoldGaps& gaps) { return gaps.held - gaps.held_at_writer_gap >= kWriterGapEveryNanos; }

// Begins a stretch for another program's writes after the last release.
void begin_writer_gap(HoldGaps& gaps) {
  gaps.for_writer = true;
  gaps.breathing = true;
  gaps.held_at_writer_gap = gaps.held;
  gaps.free_most = gaps.released_at + kWriterGapMostNanos;
  gaps.free_until = std::max(gaps.free_until, gaps.released_at + kWriterGapNanos);
}

}  // namespace

// Two file sizes and one positioned read, all without the lock; none where
// no gaps are left, as nothing would heed what it saw.
AreaMark look_at_area(const AreaWatch& watch) {
  AreaMark m;
  if (!kLeaveGaps) return m;
  const std::size_t size = std::min(watch.header_size, kWatchedHeaderMost);
  m.main_size = file_size(watch.main_fd);
  m.index_size = file_size(watch.index_fd);
  m.known = m.main_size >= 0 && m.index_size >= 0 && read_at(watch.main_fd, m.header, size, watch.header_at) == ssize_t(size);
  return m;
}

void note_own_write(HoldGaps& gaps, const AreaWatch& watch, off_t at, const uint8_t* bytes, std::size_t size) {
  const off_t end = watch.header_at + off_t(std::min(watch.header_size, kWatchedHeaderMost));
  if (!gaps.mark.known || at < watch.header_at || at + off_t(size) > end) return;
  std::memcpy(gaps.mark.header + (at - watch.header_at), bytes, size);
}

// The bytes past a format's watched stretch stay 0 in every mark.
bool area_changed(HoldGaps& gaps, const AreaMark& seen) {
  if (!seen.known) return false;
  const AreaMark& kept = gaps.mark;
  const bool changed = kept.known && (kept.main_size != seen.main_size || kept.index_size != seen.index_size ||
                                      std::memcmp(kept.header, seen.header, kWatchedHeaderMost) != 0);
  gaps.mark = seen;
  return changed;
}

// The first hold begins the phase; the time since the last release is time
// the lock was free, and a hold after a breather begins a new stretch of holding.
void hold_began(HoldGaps& gaps, int64_t now, bool written) {
  if (gaps.phase_began < 0) {
    gaps.phase_began = now;
    gaps.holding_began = now;
  } else {
    gaps.left_free += now - gaps.released_at;
    if (gaps.breathing) gaps.holding_began = now;
  }
  gaps.breathing = false;
  gaps.for_writer = false;
  gaps.locked_at = now;
  gaps.written = written;
}

// The gap is kBatchGapNanos, or kBatchLongGapNanos after every
// kBatchLongGapEveryNanos of holding; after the phase's first second it is
// a breather when the holding since the last one has lasted
// kHoldingMostNanos or the lock has been free for less time than held; and
// after a hold that found another program's writes, one for its writes
// (when due).
void hold_ended(HoldGaps& gaps, int64_t now) {
  const int64_t hold = now - gaps.locked_at;
  gaps.held += hold;
  gaps.held_since_long_gap += hold;
  gaps.released_at = now;
  int64_t gap = kBatchGapNanos;
  if (gaps.held_since_long_gap >= kBatchLongGapEveryNanos) {
    gap = kBatchLongGapNanos;
    gaps.held_since_long_gap = 0;
  }
  const bool breathe = now - gaps.phase_began >= kBreatheAfterNanos &&
                       (now - gaps.holding_began >= kHoldingMostNanos || gaps.left_free < gaps.held);
  gaps.free_until = now + (breathe ? std::max(gap, kBreatherNanos) : gap);
  gaps.breathing = breathe;
  if (gaps.written && writer_gap_due(gaps)) begin_writer_gap(gaps);
  gaps.written = false;
}

int64_t next_look(const HoldGaps& gaps, int64_t now) {
  return gaps.free_until - now > kLookEveryNanos ? now + kLookEveryNanos : gaps.free_until;
}

// Another program's write begins a stretch for its writes when one is due,
// and during one keeps the lock free until kWriterQuietNanos after the write
// was seen, but never past free_most.
bool still_free(HoldGaps& gaps, int64_t now, bool changed) {
  if (changed && !gaps.for_writer && writer_gap_due(gaps)) begin_writer_gap(gaps);
  if (changed && gaps.for_writer) {
    gaps.free_until = std::max(gaps.free_until, std::min(now + kWriterQuietNanos, gaps.free_most));
  }
  return now < gaps.free_until;
}

void wait_for_gap(HoldGaps& gaps, const AreaWatch& watch) {
  if (!kLeaveGaps) return;
  for (;;) {
    sleep_until(next_look(gaps, monotonic_nanos()));
    const bool changed = area_changed(gaps, look_at_area(watch));
    if (!still_free(gaps, monotonic_nanos(), changed)) return;
  }
}
