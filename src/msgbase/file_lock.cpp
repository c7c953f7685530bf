#include "msgbase/squish_lock.h"

#include <fcntl.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "msgbase/squish_syscalls.h"

int64_t monotonic_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Milliseconds of the monotonic clock.
static int64_t now_millis() { return monotonic_nanos() / 1000000; }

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

// Polls every kLockRetryMillis on the monotonic clock: other programs hold
// the lock for a few milliseconds at a time, so a short retry gets it soon
// after they let go. Only "held by another process" (EAGAIN, EACCES) is
// worth waiting for; any other error fails at once.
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

bool unlock_area(int fd) { return set_lock(fd, F_UNLCK) == 0; }
