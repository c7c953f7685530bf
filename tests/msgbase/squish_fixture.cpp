#include "squish_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "msgbase/msgbase.h"
#include "support/monotonic_clock.h"
#include "support/temp_dir.h"

AreaSnapshot snapshot(const std::string& base) {
  return AreaSnapshot{read_file(base + ".sqd"), read_file(base + ".sqi")};
}

bool restore(const std::string& base, const AreaSnapshot& s) {
  return write_file(base + ".sqd", s.sqd) && write_file(base + ".sqi", s.sqi);
}

bool make_area(const std::string& base, const std::vector<AreaMessage>& messages) {
  std::string err;
  bool ok = write_area(base, messages, &err);
  EXPECT_TRUE(ok) << err;
  return ok;
}

std::vector<AreaMessage> three_messages() {
  std::vector<AreaMessage> m(3);
  m[0].subject = "First";
  m[0].control = "\x01MSGID: 2:5020/1 00000001";
  m[0].text = "one\r";
  m[1].subject = "Second";
  m[1].to = "Sysop";
  m[1].control = "\x01MSGID: 2:5020/1 00000002\x01REPLY: 2:5020/1 00000001";
  m[1].text = "two\r";
  m[2].subject = "Third";
  m[2].control = "\x01MSGID: 2:5020/1 00000003";
  m[2].text = "three\r";
  return m;
}

uint32_t frame_of(const AreaSnapshot& s, uint32_t n) { return get32(s.sqi, (n - 1) * 12); }

// Sets (or clears) the lock on byte 0, length 1. Returns fcntl's result.
static int lock_byte0(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return fcntl(fd, F_SETLK, &fl);
}

bool start_lock_holder(const std::string& sqd_path, int hold_ms, LockHolder* h) {
  int ready[2], release[2];
  if (pipe(ready) != 0) return false;
  if (pipe(release) != 0) return false;
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(ready[0]);
    close(release[1]);
    int fd = open(sqd_path.c_str(), O_RDWR);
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
