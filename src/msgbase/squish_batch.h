// A batch of update opens under one hold of the area's write lock: the
// reads made once for the whole batch under the lock (the index records of
// its messages, and the frames when they lie close together), and the gap
// left between two holds (hold_gap.h) so that other programs get the lock.
#ifndef KESTRAN_MSGBASE_SQUISH_BATCH_H
#define KESTRAN_MSGBASE_SQUISH_BATCH_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "msgbase/squish_format.h"

struct SquishArea;

// Index records a batch reads with one read; a batch spanning more messages has its records read one by one.
constexpr uint32_t kBatchRecords = 4096;
// Bytes of frames a batch reads with one read; frames further apart are read one by one.
constexpr std::size_t kBatchWindow = 64 * 1024;
// Allocates, once per area, the buffers a batch reads into. Returns false when they cannot be had.
bool batch_buffers(SquishArea* a);
// Notes that the lock was taken for messages first..last, and reads, under
// it, their index records (when they are few enough) and the frames that the
// index as loaded at open names for them (when they lie within one window).
// A failed read leaves the batch without records or window, so that every
// record and frame is then read on its own.
void batch_begin(SquishArea* a, uint32_t first, uint32_t last);
// Notes that the lock was released, and sets the gap that the next hold waits for.
void batch_end(SquishArea* a);
// Copies index record n as the batch read it into `*rec`. Returns false when
// the batch holds no such record (no batch held, its records not read, or n
// outside first..last).
bool batch_record(const SquishArea* a, uint32_t n, SquishIndexRecord* rec);
// Copies up to `size` bytes at `frame` from the batch's window into `buf`.
// Returns the bytes a read of `size` bytes at `frame` would have given, or
// -1 when the window does not hold all of them (the frame is to be read on
// its own).
ssize_t batch_frame(const SquishArea* a, uint32_t frame, uint8_t* buf, std::size_t size);
// Puts `size` bytes written at file offset `at` into the batch's window, where it holds them.
void batch_wrote(SquishArea* a, uint64_t at, const uint8_t* bytes, std::size_t size);

#endif
