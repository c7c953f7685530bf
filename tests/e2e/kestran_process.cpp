#include "kestran_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

// User and group "nobody".
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// Forks and execs the binary with its output redirected, dropping root's
// privileges first when asked; the child never returns into the test. Returns the child's pid, or -1 when fork failed.
pid_t start_kestran(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    bool unprivileged) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KESTRAN_BIN));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
  if (unprivileged && geteuid() == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyGid) != 0 || setuid(kNobodyUid) != 0 || geteuid() == 0) {
      _exit(kCannotDropPrivileges);
    }
    execv(KESTRAN_BIN, argv.data());
    _exit(kCannotDropPrivileges);
  }
  execv(KESTRAN_BIN, argv.data());
  _exit(127);
}

// Waits for the child, retrying on EINTR. Returns the exit status, 128 + the
// signal for a child ended by a signal, or -1 when it cannot be waited for.
int wait_process(pid_t pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) break;
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reads CLOCK_MONOTONIC in milliseconds.
double now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Sleeps for `ms` milliseconds, going on sleeping after an interrupting signal.
void sleep_ms(double ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = time_t(ms / 1000.0);
  ts.tv_nsec = long((ms - double(ts.tv_sec) * 1000.0) * 1e6);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
