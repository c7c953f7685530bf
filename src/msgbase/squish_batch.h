// A batch of update opens under one hold of the area's write lock: the
// index records of its messages, read once for the whole batch under the
// lock. The frames are not: each update reads its own just before it
// writes, so that it merges with the header as it is then. The gap left
// between two holds is hold_gap.h's.
#ifndef KESTRAN_MSGBASE_SQUISH_BATCH_H
#define KESTRAN_MSGBASE_SQUISH_BATCH_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "msgbase/squish_format.h"

struct SquishArea;

// Index records a batch reads with one read; a batch spanning more messages has its records read one by one.
constexpr uint32_t kBatchRecords = 4096;
// Allocates, once per area, the buffer a batch reads its records into. Returns false when it cannot be had.
bool batch_buffers(SquishArea* a);
// Notes that the lock was taken for messages first..last, and reads, under
// it, their index records (when they are few enough). A failed read leaves
// the batch without records, so that every record is then read on its own.
void batch_begin(SquishArea* a, uint32_t first, uint32_t last);
// Notes that the lock was released, and sets the gap that the next hold waits for.
void batch_end(SquishArea* a);
// Copies index record n as the batch read it into `*rec`. Returns false when
// the batch holds no such record (no batch held, its records not read, or n
// outside first..last).
bool batch_record(const SquishArea* a, uint32_t n, SquishIndexRecord* rec);
#endif
