// A batch of JAM update opens under one hold of the area's write lock: the
// index records of its messages, read once under the lock when the hold
// begins, and the gap left between two holds (hold_gap.h). Headers are
// never kept for a batch: each update re-reads its own just before it.
#ifndef KESTRAN_MSGBASE_JAM_BATCH_H
#define KESTRAN_MSGBASE_JAM_BATCH_H

#include <cstdint>

struct JamArea;

// Index records a batch reads with one read; a batch spanning more messages has its records read one by one.
constexpr uint32_t kJamBatchRecords = 4096;

// Allocates, once per area, the buffer a batch reads its records into. Returns false when it cannot be had.
bool jam_batch_buffers(JamArea* a);
// Notes that the lock was taken for messages first..last, and reads, under
// it, their index records when they are few enough. A failed read leaves the
// batch without records, so that every record is then read on its own.
void jam_batch_begin(JamArea* a, uint32_t first, uint32_t last);
// Notes that the lock was released, and sets the gap that the next hold waits for.
void jam_batch_end(JamArea* a);
// Sets `*offset` to the header offset that index record n held when the
// batch read it (kept as the area keeps offsets). Returns false when the
// batch holds no such record (no batch held, its records not read, or n
// outside first..last).
bool jam_batch_record(const JamArea* a, uint32_t n, uint32_t* offset);

#endif
