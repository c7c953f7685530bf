#include "msgbase/squish_batch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "msgbase/area_file.h"
#include "msgbase/squish_handles.h"

// Kept in the handle until the area is closed.
bool batch_buffers(SquishArea* a) {
  UpdateBatch& b = a->batch;
  if (!b.records) b.records.reset(new (std::nothrow) uint8_t[std::size_t(kBatchRecords) * kIndexRecordSize]);
  if (!b.window) b.window.reset(new (std::nothrow) uint8_t[kBatchWindow]);
  return b.records && b.window;
}

// The records are read when there are at most kBatchRecords of them; the
// window runs from the lowest frame offset that the loaded index names for
// them as far as the highest one's kFrameReadSize bytes reach, when that is
// at most kBatchWindow bytes.
void batch_begin(SquishArea* a, uint32_t first, uint32_t last) {
  UpdateBatch& b = a->batch;
  b.held = true;
  b.first = first;
  b.last = last;
  hold_began(b.gaps);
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

// hold_ended sets the gap that the next hold waits for.
void batch_end(SquishArea* a) {
  UpdateBatch& b = a->batch;
  b.held = false;
  b.records_read = false;
  b.window_got = 0;
  hold_ended(b.gaps);
}

bool batch_record(const SquishArea* a, uint32_t n, SquishIndexRecord* rec) {
  const UpdateBatch& b = a->batch;
  if (!b.held || !b.records_read || n < b.first || n > b.last) return false;
  *rec = decode_index_record(b.records.get() + std::size_t(n - b.first) * kIndexRecordSize);
  return true;
}

// A read of `size` bytes at `frame` gives min(size, bytes up to the end of
// the file). The window gives the same when it holds all `size` bytes, or
// when its own read ended at the end of the file before them.
ssize_t batch_frame(const SquishArea* a, uint32_t frame, uint8_t* buf, std::size_t size) {
  const UpdateBatch& b = a->batch;
  if (!b.held || b.window_got == 0 || frame < b.window_at) return -1;
  const uint64_t offset = uint64_t(frame) - b.window_at;
  const std::size_t held = offset < b.window_got ? b.window_got - std::size_t(offset) : 0;
  if (held < size && !b.window_to_end) return -1;
  const std::size_t give = std::min(held, size);
  if (give > 0) std::memcpy(buf, b.window.get() + offset, give);
  return ssize_t(give);
}

void batch_wrote(SquishArea* a, uint64_t at, const uint8_t* bytes, std::size_t size) {
  UpdateBatch& b = a->batch;
  if (!b.held || b.window_got == 0) return;
  const uint64_t begin = std::max<uint64_t>(at, b.window_at);
  const uint64_t end = std::min<uint64_t>(at + size, uint64_t(b.window_at) + b.window_got);
  if (begin >= end) return;
  std::memcpy(b.window.get() + (begin - b.window_at), bytes + (begin - at), std::size_t(end - begin));
}
