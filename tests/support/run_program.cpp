#include "support/run_program.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

std::string slurp(std::FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[65536];
  std::size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, got);
  return text;
}

// Reads the pipe until every writer has closed it.
std::string drain(int fd) {
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0) {
      text.append(buf, std::size_t(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  return text;
}

// In the child: puts `from` on descriptor `to`, or closes `to` when `close_it`.
// Returns false when that fails.
bool place(int from, int to, bool close_it) {
  if (close_it) return close(to) == 0 || errno == EBADF;
  return dup2(from, to) == to;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const ChildStreams& streams) {
  ProgramResult r;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (!out || !err) return r;
  int pipe_fds[2] = {-1, -1};
  if (streams.merged && pipe(pipe_fds) != 0) return r;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out_fd = streams.merged ? pipe_fds[1] : fileno(out);
    const int err_fd = streams.merged ? pipe_fds[1] : fileno(err);
    if (in < 0 || !place(in, 0, streams.close_in) || !place(out_fd, 1, streams.close_out) ||
        !place(err_fd, 2, streams.close_err))
      _exit(127);
    // Only the descriptors 0..2 that the test asked for stay open.
    for (int fd : {in, fileno(out), fileno(err), pipe_fds[0], pipe_fds[1]}) {
      if (fd > 2) close(fd);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (streams.merged) {
    close(pipe_fds[1]);
    if (pid > 0) r.out = drain(pipe_fds[0]);
    close(pipe_fds[0]);
  }
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (!streams.merged) {
    r.out = slurp(out);
    r.err = slurp(err);
  }
  std::fclose(out);
  std::fclose(err);
  return r;
}

ProgramResult run_kestran(const std::vector<std::string>& args, const std::string& cwd,
                          const ChildStreams& streams) {
  return run_program(KESTRAN_BIN, args, cwd, streams);
}

ProgramResult run_sqtool(const std::vector<std::string>& args, const std::string& cwd) {
  return run_program(SQTOOL_BIN, args, cwd);
}
