#include "msgbase/squish_batch.h"

#include <new>

#include "msgbase/area_file.h"
#include "msgbase/squish_handles.h"

// Kept in the handle until the area is closed.
bool batch_buffers(SquishArea* a) {
  UpdateBatch& b = a->batch;
  if (!b.records) b.records.reset(new (std::nothrow) uint8_t[std::size_t(kBatchRecords) * kIndexRecordSize]);
  return b.records != nullptr;
}

// The records are read when there are at most kBatchRecords of them.
void batch_begin(SquishArea* a, uint32_t first, uint32_t last) {
  UpdateBatch& b = a->batch;
  b.held = true;
  b.first = first;
  b.last = last;
  hold_began(b.gaps);
  b.records_read = false;
  b.file_size = file_size(a->data.fd);
  const uint32_t span = last - first + 1;
  if (span > kBatchRecords) return;
  const std::size_t size = std::size_t(span) * kIndexRecordSize;
  b.records_read = read_at(a->index.fd, b.records.get(), size, off_t(first - 1) * off_t(kIndexRecordSize)) ==
                   ssize_t(size);
}

// hold_ended sets the gap that the next hold waits for.
void batch_end(SquishArea* a) {
  UpdateBatch& b = a->batch;
  b.held = false;
  b.records_read = false;
  hold_ended(b.gaps);
}

bool batch_record(const SquishArea* a, uint32_t n, SquishIndexRecord* rec) {
  const UpdateBatch& b = a->batch;
  if (!b.held || !b.records_read || n < b.first || n > b.last) return false;
  *rec = decode_index_record(b.records.get() + std::size_t(n - b.first) * kIndexRecordSize);
  return true;
}
