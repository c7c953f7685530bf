#include "support/lock_holder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "support/monotonic_clock.h"

// Sets (or clears) the lock on byte 0, length 1. Returns fcntl's result.
static int lock_byte0(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl);
}

bool start_lock_holder(const std::string& path, int hold_ms, LockHolder* h) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return false;
  if (pipe(release) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Only its own ends of the two pipes stay open in the child: a holder
    // started later must not keep an earlier holder's release pipe open, or
    // that one never sees its end.
    const long open_max = sysconf(_SC_OPEN_MAX);
    const long last_fd = open_max > 0 && open_max < 65536 ? open_max : 65536;
    for (int fd = 3; fd < last_fd; ++fd) {
      if (fd != ready[1] && fd != release[0]) close(fd);
    }
    int fd = open(path.c_str(), O_RDWR);
    char ok = fd >= 0 && lock_byte0(fd, F_WRLCK) == 0 ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    if (hold_ms >= 0) {
      usleep(useconds_t(hold_ms) * 1000);
      // The clock is read before the lock is let go, so that a waiter that
      // takes the lock at once still ends after this moment however the two
      // processes are scheduled.
      const double before_release = now_ms();
      const double released = lock_byte0(fd, F_UNLCK) == 0 ? before_release : -1;
      if (write(ready[1], &released, sizeof released) != ssize_t(sizeof released)) _exit(1);
    }
    char c;
    while (read(release[0], &c, 1) > 0) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char ok = 'n';
  bool got = read(ready[0], &ok, 1) == 1;
  h->pid = pid;
  h->release_fd = release[1];
  h->report_fd = ready[0];
  return got && ok == 'y';
}

bool lock_released_at(LockHolder* h, double* at_ms) {
  double at = -1;
  if (h->report_fd < 0 || read(h->report_fd, &at, sizeof at) != ssize_t(sizeof at) || at < 0) return false;
  *at_ms = at;
  return true;
}

void stop_lock_holder(LockHolder* h) {
  if (h->release_fd >= 0) close(h->release_fd);
  if (h->report_fd >= 0) close(h->report_fd);
  if (h->pid > 0) waitpid(h->pid, nullptr, 0);
  h->release_fd = -1;
  h->report_fd = -1;
  h->pid = -1;
}

LockView probe_lock(const std::string& path, off_t start) {
  LockView view;
  int out[2];
  if (pipe(out) != 0) return view;
  pid_t pid = fork();
  if (pid < 0) return view;
  if (pid == 0) {
    close(out[0]);
    int64_t v[4] = {-1, -1, -1, -1};  // type, start, len, pid
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl = {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = 1;
    if (fd >= 0 && fcntl(fd, F_GETLK, &fl) == 0) {
      v[0] = fl.l_type;
      v[1] = fl.l_start;
      v[2] = fl.l_len;
      v[3] = fl.l_pid;
    }
    _exit(write(out[1], v, sizeof v) == ssize_t(sizeof v) ? 0 : 1);
  }
  close(out[1]);
  int64_t v[4];
  if (read(out[0], v, sizeof v) == ssize_t(sizeof v)) {
    view.type = short(v[0]);
    view.start = off_t(v[1]);
    view.len = off_t(v[2]);
    view.pid = pid_t(v[3]);
  }
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return view;
}
