// The area write lock other programs honour: an exclusive fcntl
// record lock on byte 0 of the .sqd (Squish) or .jhr (JAM), length 1.
#ifndef KESTRAN_MSGBASE_FILE_LOCK_H
#define KESTRAN_MSGBASE_FILE_LOCK_H

#include <cstdint>

#include "msgbase/area_limits.h"

// How often lock_area tries again while another program holds the lock.
constexpr long kLockRetryMillis = 1;

// What lock_area found.
enum LockResult {
  kLockHeld,    // the lock is ours
  kLockBusy,    // another program held it for the whole wait
  kLockFailed,  // the request itself failed (a lockless file system, a read-only descriptor, ...)
  kLockInterrupted,  // interrupt_lock_waits was called before or during the wait
};

// Takes the write lock on the area file `fd`, waiting up to kLockWaitMillis.
// Returns kLockHeld, kLockBusy after the wait, kLockInterrupted, or
// kLockFailed at once with the request's errno in `*error` (0 otherwise).
LockResult lock_area(int fd, int* error);
// Makes every lock_area in progress or later answer kLockInterrupted at its
// next try. Async-signal-safe.
void interrupt_lock_waits();
// Releases the write lock on `fd`. Returns true on success.
bool unlock_area(int fd);
// Nanoseconds of the monotonic clock, by which the lock's waits and holds are timed.
int64_t monotonic_nanos();

#endif
