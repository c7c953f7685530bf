#include "msgbase/file_lock.h"

#include <fcntl.h>
#include <time.h>

#include <csignal>
#include <cerrno>
#include <cstdint>

#include "msgbase/msgbase_syscalls.h"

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

namespace {

// Set by interrupt_lock_waits, from a signal handler too; never cleared, as
// the process is then on its way out.
volatile std::sig_atomic_t waits_interrupted = 0;

}  // namespace

void interrupt_lock_waits() { waits_interrupted = 1; }

// Polls every kLockRetryMillis on the monotonic clock: other programs hold
// the lock for a few milliseconds at a time, so a short retry gets it soon
// after they let go. Only "held by another process" (EAGAIN, EACCES) is
// worth waiting for; any other error fails at once. A signal that
// interrupts the pause ends it early; the flag is looked at before every try.
LockResult lock_area(int fd, int* error) {
  const int64_t deadline = now_millis() + kLockWaitMillis;
  *error = 0;
  for (;;) {
    if (waits_interrupted) return kLockInterrupted;
    int err = set_lock(fd, F_WRLCK);
    if (err == 0) return kLockHeld;
    if (err != EAGAIN && err != EACCES) {
      *error = err;
      return kLockFailed;
    }
    if (now_millis() >= deadline) return kLockBusy;
    struct timespec pause = {0, kLockRetryMillis * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

bool unlock_area(int fd) { return set_lock(fd, F_UNLCK) == 0; }
