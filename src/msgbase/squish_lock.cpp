#include "msgbase/squish_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "msgbase/squish_syscalls.h"

// Milliseconds of the monotonic clock.
static int64_t now_millis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sets the lock of byte 0 (length 1) to `type` without waiting. Returns 0, or the errno.
static int set_lock(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (sys_fcntl_lock(fd, F_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Polls for the lock every kLockRetryMillis until it is ours or the wait is
// over: other programs hold it for a few milliseconds at a time, so a short
// retry gets it soon after they let go. Only "held by another process" is worth waiting for; any other error
// (a read-only descriptor, for one) fails at once. Returns kLockHeld,
// kLockBusy when the wait ran out, or kLockFailed.
LockResult lock_area(int fd) {
  const int64_t deadline = now_millis() + kLockWaitMillis;
  for (;;) {
    int err = set_lock(fd, F_WRLCK);
    if (err == 0) return kLockHeld;
    if (err != EAGAIN && err != EACCES) return kLockFailed;
    if (now_millis() >= deadline) return kLockBusy;
    struct timespec pause = {0, kLockRetryMillis * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

// Drops the lock on byte 0. Returns true on success.
bool unlock_area(int fd) { return set_lock(fd, F_UNLCK) == 0; }
