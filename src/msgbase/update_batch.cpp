/*
 * Serves index records to update opens, from one bulk read made under the lock or else one read
 * per record. batch_buffers must succeed before batch_begin, which reads into its buffer;
 * batch_end withdraws the records but keeps the buffer.
 */
#include "msgbase/update_batch.h"

#include <new>

#include "msgbase/area_file.h"

// Kept in the handle until the area is closed.
bool batch_buffers(UpdateBatch& b, std::size_t record_size) {
  b.record_size = record_size;
  if (!b.records) b.records.reset(new (std::nothrow) uint8_t[std::size_t(kBatchRecords) * record_size]);
  return b.records != nullptr;
}

void batch_begin(UpdateBatch& b, int main_fd, int index_fd, uint32_t first, uint32_t last) {
  b.held = true;
  b.wrote = false;
  b.first = first;
  b.last = last;
  b.records_read = false;
  b.file_size = file_size(main_fd);
  const uint32_t span = last - first + 1;
  if (span > kBatchRecords) return;
  const std::size_t size = std::size_t(span) * b.record_size;
  // Records are numbered from 1: with first 5 and 12-byte records the read starts at offset 48. A
  // short read counts as failed.
  b.records_read = read_at(index_fd, b.records.get(), size, off_t(first - 1) * off_t(b.record_size)) == ssize_t(size);
}

void batch_end(UpdateBatch& b) {
  b.held = false;
  b.wrote = false;
  b.records_read = false;
}

const uint8_t* batch_record(const UpdateBatch& b, uint32_t n) {
  if (!b.held || !b.records_read || n < b.first || n > b.last) return nullptr;
  return b.records.get() + std::size_t(n - b.first) * b.record_size;
}

const uint8_t* index_record_bytes(const UpdateBatch* b, int fd, uint32_t n, std::size_t record_size, uint8_t* raw) {
  // The result may point into the batch's buffer instead of `raw`, so the next batch_begin can
  // overwrite it.
  if (const uint8_t* held = b ? batch_record(*b, n) : nullptr) return held;
  return read_index_record_at(fd, record_size, n, raw) ? raw : nullptr;
}

bool read_index_record_at(int fd, std::size_t record_size, uint32_t n, uint8_t* raw) {
  return read_at(fd, raw, record_size, off_t(n - 1) * off_t(record_size)) == ssize_t(record_size);
}
