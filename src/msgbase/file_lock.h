// The area write lock other Squish programs honour: an exclusive fcntl
// record lock on byte 0 of the .sqd, length 1.
#ifndef KESTRAN_MSGBASE_SQUISH_LOCK_H
#define KESTRAN_MSGBASE_SQUISH_LOCK_H

#include <cstdint>

// How long lock_area waits for another program to release the lock.
constexpr int kLockWaitMillis = 5000;
// How often lock_area tries again while another program holds the lock.
constexpr long kLockRetryMillis = 1;

// What lock_area found.
enum LockResult {
  kLockHeld,    // the lock is ours
  kLockBusy,    // another program held it for the whole wait
  kLockFailed,  // it cannot be taken at all (a read-only descriptor, for one)
};

// Takes the write lock on the data file `fd`, waiting up to kLockWaitMillis.
// Returns kLockHeld, kLockBusy after the wait, or kLockFailed at once.
LockResult lock_area(int fd);
// Releases the write lock on `fd`. Returns true on success.
bool unlock_area(int fd);
// Nanoseconds of the monotonic clock, by which the lock's waits and holds are timed.
int64_t monotonic_nanos();

#endif
