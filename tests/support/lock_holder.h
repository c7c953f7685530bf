// A second process that holds, or looks at, the lock that other programs
// honour on an area file: the write lock on byte 0, length 1.
#ifndef KESTRAN_TESTS_SUPPORT_LOCK_HOLDER_H
#define KESTRAN_TESTS_SUPPORT_LOCK_HOLDER_H

#include <sys/types.h>

#include <string>

// A child process holding an area lock (F_WRLCK, byte 0, length 1 of the .sqd or the .jhr).
struct LockHolder {
  pid_t pid = -1;
  int release_fd = -1;
  int report_fd = -1;  // the child writes the time it let go here
};
// Starts the child and returns once it holds the lock; it lets go after `hold_ms` (-1 = until released).
bool start_lock_holder(const std::string& path, int hold_ms, LockHolder* h);
// Waits until a child started with `hold_ms` >= 0 has let go. Returns true and sets `*at_ms` to the
// monotonic time (now_ms) just before its unlock, or false when it did not report one.
bool lock_released_at(LockHolder* h, double* at_ms);
// Makes the child let go (if it still holds the lock) and waits for it.
void stop_lock_holder(LockHolder* h);

// How another process sees the lock on byte `start` (length 1) of a file.
struct LockView {
  short type = -1;  // F_UNLCK, F_WRLCK or F_RDLCK; -1 when the probe failed
  off_t start = -1;
  off_t len = -1;
  pid_t pid = -1;
};
// Asks F_GETLK from a forked child about byte `start` of `path`.
LockView probe_lock(const std::string& path, off_t start);

#endif
