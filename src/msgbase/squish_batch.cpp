#include "msgbase/squish_batch.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "msgbase/squish_file.h"
#include "msgbase/squish_handles.h"
#include "msgbase/squish_lock.h"

namespace {

// Waits shorter than this are spent yielding the processor rather than
// sleeping, whose timer slack would make them many times longer.
constexpr int64_t kSleepFromNanos = 200000;

}  // namespace

// Kept in the handle until the area is closed.
bool batch_buffers(AreaHandle* a) {
  UpdateBatch& b = a->batch;
  if (!b.records) b.records.reset(new (std::nothrow) uint8_t[std::size_t(kBatchRecords) * kIndexRecordSize]);
  if (!b.window) b.window.reset(new (std::nothrow) uint8_t[kBatchWindow]);
  return b.records && b.window;
}

// Yields or sleeps until free_until has passed.
void batch_wait_for_gap(const AreaHandle* a) {
  for (;;) {
    const int64_t left = a->batch.free_until - monotonic_nanos();
    if (left <= 0) return;
    if (left < kSleepFromNanos) {
      sched_yield();
    } else {
      struct timespec pause = {time_t(left / 1000000000), long(left % 1000000000)};
      nanosleep(&pause, nullptr);
    }
  }
}

// The records are read when there are at most kBatchRecords of them; the
// window runs from the lowest frame offset that the loaded index names for
// them as far as the highest one's kFrameReadSize bytes reach, when that is
// at most kBatchWindow bytes.
void batch_begin(AreaHandle* a, uint32_t first, uint32_t last) {
  UpdateBatch& b = a->batch;
  b.held = true;
  b.first = first;
  b.last = last;
  b.locked_at = monotonic_nanos();
  b.records_read = false;
  b.window_got = 0;
  b.window_to_end = false;
  const uint32_t span = last - first + 1;
  if (span > kBatchRecords) return;
  const std::size_t size = std::size_t(span) * kIndexRecordSize;
  b.records_read = read_at(a->index.fd, b.records.get(), size, off_t(first - 1) * off_t(kIndexRecordSize)) ==
                   ssize_t(size);
  uint32_t lo = UINT32_MAX, hi = 0;
  for (uint32_t n = first; n <= last; ++n) {
    const uint32_t frame = get_le32(a->index_records.get(), std::size_t(n - 1) * kIndexRecordSize + kIxFrame);
    if (frame < a->header.len) continue;
    lo = std::min(lo, frame);
    hi = std::max(hi, frame);
  }
  if (lo > hi) return;
  const std::size_t want = std::size_t(std::min<uint64_t>(uint64_t(hi) - lo + kFrameReadSize, kBatchWindow));
  const ssize_t got = read_at(a->data.fd, b.window.get(), want, off_t(lo));
  if (got < 0) return;
  b.window_at = lo;
  b.window_got = std::size_t(got);
  b.window_to_end = std::size_t(got) < want;
}

// Leaves the lock free after this hold for a tenth of its length, and at
// least kBatchGapMinNanos: a program that waits for the lock blocked is woken
// by the release and takes it within that. After every
// kBatchLongGapEveryNanos of holding the gap is kBatchLongGapNanos instead,
// for programs that poll for the lock.
void batch_end(AreaHandle* a) {
  UpdateBatch& b = a->batch;
  const int64_t now = monotonic_nanos();
  const int64_t hold = now - b.locked_at;
  b.held = false;
  b.records_read = false;
  b.window_got = 0;
  b.held_since_long_gap += hold;
  int64_t gap = std::max(hold / kBatchGapDivisor, kBatchGapMinNanos);
  if (b.held_since_long_gap >= kBatchLongGapEveryNanos) {
    gap = kBatchLongGapNanos;
    b.held_since_long_gap = 0;
  }
  b.free_until = now + gap;
}

bool batch_record(const AreaHandle* a, uint32_t n, SquishIndexRecord* rec) {
  const UpdateBatch& b = a->batch;
  if (!b.held || !b.records_read || n < b.first || n > b.last) return false;
  *rec = decode_index_record(b.records.get() + std::size_t(n - b.first) * kIndexRecordSize);
  return true;
}

// A read of `size` bytes at `frame` gives min(size, bytes up to the end of
// the file). The window gives the same when it holds all `size` bytes, or
// when its own read ended at the end of the file before them.
ssize_t batch_frame(const AreaHandle* a, uint32_t frame, uint8_t* buf, std::size_t size) {
  const UpdateBatch& b = a->batch;
  if (!b.held || b.window_got == 0 || frame < b.window_at) return -1;
  const uint64_t offset = uint64_t(frame) - b.window_at;
  const std::size_t held = offset < b.window_got ? b.window_got - std::size_t(offset) : 0;
  if (held < size && !b.window_to_end) return -1;
  const std::size_t give = std::min(held, size);
  if (give > 0) std::memcpy(buf, b.window.get() + offset, give);
  return ssize_t(give);
}

void batch_wrote(AreaHandle* a, uint64_t at, const uint8_t* bytes, std::size_t size) {
  UpdateBatch& b = a->batch;
  if (!b.held || b.window_got == 0) return;
  const uint64_t begin = std::max<uint64_t>(at, b.window_at);
  const uint64_t end = std::min<uint64_t>(at + size, uint64_t(b.window_at) + b.window_got);
  if (begin >= end) return;
  std::memcpy(b.window.get() + (begin - b.window_at), bytes + (begin - at), std::size_t(end - begin));
}
