// A batch of update opens under one hold of an area's write lock, in either
// format: the index records of its messages, read once under the lock when
// the hold begins, and the gap left between two holds (hold_gap.h). Headers
// are never kept for a batch: each update re-reads its own just before it
// writes, so that it merges with the header as it is then.
#ifndef KESTRAN_MSGBASE_UPDATE_BATCH_H
#define KESTRAN_MSGBASE_UPDATE_BATCH_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "msgbase/hold_gap.h"

// Index records a batch reads with one read; a batch spanning more messages has its records read one by one.
constexpr uint32_t kBatchRecords = 4096;

// The batch of an area, while area_lock holds the lock.
struct UpdateBatch {
  bool held = false;                   // area_lock holds the lock
  bool wrote = false;                  // a header was written in this hold
  uint32_t first = 0;                  // the batch's messages are first..last
  uint32_t last = 0;
  std::size_t record_size = 0;         // bytes of one index record of the area's format
  std::unique_ptr<uint8_t[]> records;  // kBatchRecords index records
  bool records_read = false;           // records holds those of first..last, as read under the lock
  off_t file_size = -1;                // size of the area's main file when the lock was taken; -1 = not known
  HoldGaps gaps;                       // the area's holds and the stretches left free between them (update_lock.h)
};

// Allocates, once per area, the buffer a batch reads index records of `record_size` bytes into. Returns false
// when it cannot be had.
bool batch_buffers(UpdateBatch& b, std::size_t record_size);
// Notes that the lock was taken for messages first..last and the size of the area's main file `main_fd`, and
// reads, under the lock, their records from the index file `index_fd` when there are at most kBatchRecords.
// A failed read leaves the batch without records, so that every record is then read on its own.
void batch_begin(UpdateBatch& b, int main_fd, int index_fd, uint32_t first, uint32_t last);
// Notes that the lock was released (release_update_lock has set the gap that the next hold waits for).
void batch_end(UpdateBatch& b);
// The bytes of index record n as the batch read it, or null when the batch holds no such record (no batch
// held, its records not read, or n outside first..last).
const uint8_t* batch_record(const UpdateBatch& b, uint32_t n);
// Reads index record n (1-based) of `record_size` bytes from the index file `fd` into `raw`. Returns true
// when all of it was read.
bool read_index_record_at(int fd, std::size_t record_size, uint32_t n, uint8_t* raw);
// Index record n: the bytes the batch `b` read under the lock (batch_record; none when `b` is null), or else
// those read from the index file `fd` into `raw` (read_index_record_at). Returns them, or null when the read
// failed.
const uint8_t* index_record_bytes(const UpdateBatch* b, int fd, uint32_t n, std::size_t record_size, uint8_t* raw);

#endif
