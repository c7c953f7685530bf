#include "msgbase/jam_batch.h"

#include <new>

#include "msgbase/area_file.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"

// Kept in the handle until the area is closed.
bool jam_batch_buffers(JamArea* a) {
  JamBatch& b = a->batch;
  if (!b.records) b.records.reset(new (std::nothrow) uint8_t[std::size_t(kJamBatchRecords) * kJamIndexRecordSize]);
  return b.records != nullptr;
}

// The records are read when there are at most kJamBatchRecords of them.
void jam_batch_begin(JamArea* a, uint32_t first, uint32_t last) {
  JamBatch& b = a->batch;
  b.held = true;
  b.wrote = false;
  b.first = first;
  b.last = last;
  hold_began(b.gaps);
  b.records_read = false;
  const uint32_t span = last - first + 1;
  if (span > kJamBatchRecords) return;
  const std::size_t size = std::size_t(span) * kJamIndexRecordSize;
  b.records_read = read_at(a->jdx.fd, b.records.get(), size, off_t(first - 1) * off_t(kJamIndexRecordSize)) ==
                   ssize_t(size);
}

// hold_ended sets the gap that the next hold waits for.
void jam_batch_end(JamArea* a) {
  JamBatch& b = a->batch;
  b.held = false;
  b.wrote = false;
  b.records_read = false;
  hold_ended(b.gaps);
}

bool jam_batch_record(const JamArea* a, uint32_t n, uint32_t* offset) {
  const JamBatch& b = a->batch;
  if (!b.held || !b.records_read || n < b.first || n > b.last) return false;
  *offset = kept_offset(decode_jam_index_record(b.records.get() + std::size_t(n - b.first) * kJamIndexRecordSize));
  return true;
}
