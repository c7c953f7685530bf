// The area write lock other Squish programs honour: an exclusive fcntl
// record lock on byte 0 of the .sqd, length 1.
#ifndef KESTRAN_MSGBASE_SQUISH_LOCK_H
#define KESTRAN_MSGBASE_SQUISH_LOCK_H

// How long lock_area waits for another program to release the lock.
constexpr int kLockWaitMillis = 5000;

// Takes the write lock on the data file `fd`, waiting up to kLockWaitMillis. Returns true when held.
bool lock_area(int fd);
// Releases the write lock on `fd`. Returns true on success.
bool unlock_area(int fd);

#endif
