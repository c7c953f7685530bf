// A batch of update opens under one hold of the area's write lock: the
// reads made once for the whole batch under the lock (the index records of
// its messages, and the frames when they lie close together), and the gap
// left between two holds so that other programs get the lock.
#ifndef KESTRAN_MSGBASE_SQUISH_BATCH_H
#define KESTRAN_MSGBASE_SQUISH_BATCH_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "msgbase/squish_format.h"

struct AreaHandle;

// Index records a batch reads with one read; a batch spanning more messages has its records read one by one.
constexpr uint32_t kBatchRecords = 4096;
// Bytes of frames a batch reads with one read; frames further apart are read one by one.
constexpr std::size_t kBatchWindow = 64 * 1024;
// Least time the lock is left free between two holds, in nanoseconds.
constexpr int64_t kBatchGapMinNanos = 10000;
// Share of a hold's length left free after it, as a divisor (10 %).
constexpr int64_t kBatchGapDivisor = 10;
// After this much holding (in nanoseconds) since the last long gap, the gap
// is long: longer than a program that polls for the lock every millisecond
// takes between two tries, so such a program always gets its turn too.
constexpr int64_t kBatchLongGapEveryNanos = 16000000;
// Length of a long gap, in nanoseconds.
constexpr int64_t kBatchLongGapNanos = 1500000;

// Allocates, once per area, the buffers a batch reads into. Returns false when they cannot be had.
bool batch_buffers(AreaHandle* a);
// Waits until the gap after the area's last hold is over.
void batch_wait_for_gap(const AreaHandle* a);
// Notes that the lock was taken for messages first..last, and reads, under
// it, their index records (when they are few enough) and the frames that the
// index as loaded at open names for them (when they lie within one window).
// A failed read leaves the batch without records or window, so that every
// record and frame is then read on its own.
void batch_begin(AreaHandle* a, uint32_t first, uint32_t last);
// Notes that the lock was released, and sets the gap that the next hold waits for.
void batch_end(AreaHandle* a);
// Copies index record n as the batch read it into `*rec`. Returns false when
// the batch holds no such record (no batch held, its records not read, or n
// outside first..last).
bool batch_record(const AreaHandle* a, uint32_t n, SquishIndexRecord* rec);
// Copies up to `size` bytes at `frame` from the batch's window into `buf`.
// Returns the bytes a read of `size` bytes at `frame` would have given, or
// -1 when the window does not hold all of them (the frame is to be read on
// its own).
ssize_t batch_frame(const AreaHandle* a, uint32_t frame, uint8_t* buf, std::size_t size);
// Puts `size` bytes written at file offset `at` into the batch's window, where it holds them.
void batch_wrote(AreaHandle* a, uint64_t at, const uint8_t* bytes, std::size_t size);

#endif
