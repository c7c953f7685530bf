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

// Starts `program` with `args` (argument 0 added) reading `in` and writing
// `out` and `err` (file descriptors), in `cwd` unless empty, with the
// standard streams that `streams` asks for closed. In the child every
// descriptor above 2 among `in`, `out`, `err` and `extra` is closed before
// the program starts. Returns the pid, or -1.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, int in, int out, int err,
            const std::string& cwd, const ChildStreams& streams, int extra) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (!place(in, 0, streams.close_in) || !place(out, 1, streams.close_out) ||
        !place(err, 2, streams.close_err))
      _exit(127);
    // Only the descriptors 0..2 that the test asked for stay open.
    for (int fd : {in, out, err, extra}) {
      if (fd > 2) close(fd);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for `pid`. Returns its exit status, or -1 when it did not exit normally.
int wait_status(pid_t pid) {
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

}  // namespace

ProgramResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& cwd, const ChildStreams& streams) {
  ProgramResult r;
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int in = open("/dev/null", O_RDONLY);
  int pipe_fds[2] = {-1, -1};
  if (out && err && in >= 0 && (!streams.merged || pipe(pipe_fds) == 0)) {
    const int out_fd = streams.merged ? pipe_fds[1] : fileno(out);
    const int err_fd = streams.merged ? pipe_fds[1] : fileno(err);
    const pid_t pid = spawn(program, args, in, out_fd, err_fd, cwd, streams, pipe_fds[0]);
    if (streams.merged) {
      close(pipe_fds[1]);
      if (pid > 0) r.out = drain(pipe_fds[0]);
      close(pipe_fds[0]);
    }
    r.status = wait_status(pid);
    if (!streams.merged) {
      r.out = slurp(out);
      r.err = slurp(err);
    }
  }
  if (in >= 0) close(in);
  if (out) std::fclose(out);
  if (err) std::fclose(err);
  return r;
}

PipelineResult run_pipeline(const std::string& first, const std::vector<std::string>& first_args,
                            const std::string& second, const std::vector<std::string>& second_args) {
  PipelineResult r;
  std::FILE* first_err = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int in = open("/dev/null", O_RDONLY);
  int pipe_fds[2] = {-1, -1};
  if (first_err && out && err && in >= 0 && pipe(pipe_fds) == 0) {
    pid_t a = spawn(first, first_args, in, pipe_fds[1], fileno(first_err), "", {}, pipe_fds[0]);
    pid_t b = spawn(second, second_args, pipe_fds[0], fileno(out), fileno(err), "", {}, pipe_fds[1]);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    r.first.status = wait_status(a);
    r.second.status = wait_status(b);
    r.first.err = slurp(first_err);
    r.second.out = slurp(out);
    r.second.err = slurp(err);
  }
  if (in >= 0) close(in);
  for (std::FILE* f : {first_err, out, err}) {
    if (f) std::fclose(f);
  }
  return r;
}

ProgramResult run_kestran(const std::vector<std::string>& args, const std::string& cwd,
                          const ChildStreams& streams) {
  return run_program(KESTRAN_BIN, args, cwd, streams);
}

ProgramResult run_sqtool(const std::vector<std::string>& args, const std::string& cwd) {
  return run_program(SQTOOL_BIN, args, cwd);
}
