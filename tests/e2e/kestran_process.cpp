#include "kestran_process.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "support/temp_dir.h"

// User and group "nobody".
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNobodyGid = 65534;

// Forks and execs the binary with its output redirected, dropping root's
// privileges first when asked; the child never returns into the test.
// Returns the child's pid, or -1 when the output files cannot be emptied or
// fork failed.
pid_t start_kestran(const std::vector<std::string>& args, const std::string& out, const std::string& err,
                    bool unprivileged, int ignored_signal) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(KESTRAN_BIN));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Emptied before the fork, so that a watcher never sees an earlier run's output.
  if (!write_file(out, "") || !write_file(err, "")) return -1;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int in = open("/dev/null", O_RDONLY);
  const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
  // The stop signals start as the test asks, whatever the test process got: a
  // shell ignores SIGINT in the commands it starts in the background, and the
  // run keeps a signal ignored that it inherited so.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (signal(sig, sig == ignored_signal ? SIG_IGN : SIG_DFL) == SIG_ERR) _exit(127);
  }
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

// Polls every millisecond, so that a child that ends is reaped at once.
int wait_process_for(pid_t pid, double timeout_ms) {
  const double deadline = now_ms() + timeout_ms;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (now_ms() >= deadline) {
      kill(pid, SIGKILL);
      wait_process(pid);
      return -1;
    }
    sleep_ms(1);
  }
}

bool wait_for_text(const std::string& path, const std::string& text, double timeout_ms) {
  const double deadline = now_ms() + timeout_ms;
  for (;;) {
    if (read_file(path).find(text) != std::string::npos) return true;
    if (now_ms() >= deadline) return false;
    sleep_ms(0.5);
  }
}

bool run_kestran_unprivileged(const std::vector<std::string>& args, ProgramResult* r) {
  TempDir streams;
  const pid_t pid = start_kestran(args, streams / "out", streams / "err", true);
  const int status = pid > 0 ? wait_process(pid) : -1;
  if (status < 0 || status == kCannotDropPrivileges) return false;
  r->status = status;
  r->out = read_file(streams / "out");
  r->err = read_file(streams / "err");
  return true;
}
