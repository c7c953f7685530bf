// Sharing benchmark: how another program fares with the area lock while a
// first run of kestran is in its write phase.
//
//   share_bench DIR [-k KESTRAN] [-r REPEATS] [COUNT]
//
// The pristine area DIR/link_COUNT (default 1000000 messages, 60 % replies;
// the same one link_bench uses) is generated on first use. For each repeat
// and each of three trials it is copied to DIR/share_COUNT and kestran
// (default: the one built beside this program) links the copy. Once the
// "Write" progress line is out, a second process works on the lock until
// kestran ends:
// - holds: it watches the lock without taking it (F_GETLK, as fast as it
//   can) and measures each stretch in which kestran holds it;
// - blocking: it takes the lock waiting without limit (F_SETLKW), holds it
//   for 100 us, lets go and pauses 2 ms, as a tosser adding messages does;
// - polling: the same, but it tries the lock every 1 ms (F_SETLK) until it
//   has it.
// It prints the longest and mean hold of kestran and the longest and mean
// wait of the other process, the worst over the repeats.
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

// What the other process does with the lock.
enum class Trial { holds, blocking, polling };

const char* trial_name(Trial t) {
  switch (t) {
    case Trial::holds: return "kestran's holds";
    case Trial::blocking: return "blocking waiter";
    case Trial::polling: return "1 ms poller";
  }
  return "?";
}

// Figures of one trial, in microseconds.
struct Figures {
  long events = 0;       // holds seen, or locks taken
  double longest = 0;    // longest hold, or longest wait
  double total = 0;      // all holds, or all waits
  double phase = 0;      // length of the write phase as the other process saw it
};

// Microseconds of the monotonic clock.
double now_micros() { return now_seconds() * 1e6; }

// Sleeps `micros` microseconds.
void pause_micros(long micros) {
  struct timespec ts = {micros / 1000000, (micros % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Runs fcntl `cmd` with a lock of `type` on byte 0 (length 1); `*fl` holds
// the record afterwards. Returns fcntl's result.
int lock_byte0(int fd, int cmd, short type, struct flock* fl) {
  *fl = {};
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_len = 1;
  return fcntl(fd, cmd, fl);
}

// Sets the lock of byte 0 of `fd` to `type` with `cmd`. Returns fcntl's result.
int lock_byte0(int fd, int cmd, short type) {
  struct flock fl;
  return lock_byte0(fd, cmd, type, &fl);
}

// True while `pid` holds the lock of byte 0 of `fd`.
bool held_by(int fd, pid_t pid) {
  struct flock fl;
  return lock_byte0(fd, F_GETLK, F_WRLCK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid == pid;
}

// True once `stop` has something to read (its write end was closed).
bool stopped(int stop) {
  char c;
  return read(stop, &c, 1) >= 0;
}

// The other process: works on the lock of `sqd` as `trial` says until
// `stop` is closed, then writes its figures to `out`.
[[noreturn]] void other_process(Trial trial, const std::string& sqd, pid_t kestran, int stop, int out) {
  fcntl(stop, F_SETFL, O_NONBLOCK);
  const int fd = open(sqd.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  Figures f;
  const double start = now_micros();
  double held_since = -1;
  while (!stopped(stop)) {
    if (trial == Trial::holds) {
      const bool held = held_by(fd, kestran);
      const double now = now_micros();
      if (held && held_since < 0) held_since = now;
      if (!held && held_since >= 0) {
        ++f.events;
        f.longest = std::max(f.longest, now - held_since);
        f.total += now - held_since;
        held_since = -1;
      }
      continue;
    }
    const double asked = now_micros();
    if (trial == Trial::blocking) {
      if (lock_byte0(fd, F_SETLKW, F_WRLCK) != 0) continue;
    } else {
      while (lock_byte0(fd, F_SETLK, F_WRLCK) != 0) pause_micros(1000);
    }
    const double wait = now_micros() - asked;
    ++f.events;
    f.longest = std::max(f.longest, wait);
    f.total += wait;
    pause_micros(100);
    lock_byte0(fd, F_SETLK, F_UNLCK);
    pause_micros(2000);
  }
  f.phase = now_micros() - start;
  _exit(write(out, &f, sizeof f) == ssize_t(sizeof f) ? 0 : 1);
}

// Copies a file with the kernel's copy. Returns true when all of it was copied.
bool copy_whole(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY);
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct stat st;
  bool ok = in >= 0 && out >= 0 && fstat(in, &st) == 0;
  off_t done = 0;
  while (ok && done < st.st_size) {
    const ssize_t n = sendfile(out, in, &done, std::size_t(st.st_size - done));
    ok = n > 0;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

// One trial: kestran links a fresh copy of `pristine` at `work`; the other
// process starts with the write phase. Returns true with `*f` filled.
bool run_trial(const std::string& kestran, const std::string& pristine, const std::string& work, Trial trial,
               Figures* f) {
  if (!copy_whole(pristine + ".sqd", work + ".sqd") || !copy_whole(pristine + ".sqi", work + ".sqi")) return false;
  int progress[2], stop[2], result[2];
  if (pipe(progress) != 0 || pipe(stop) != 0 || pipe(result) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(progress[1], 1);
    dup2(null, 2);
    execl(kestran.c_str(), "kestran", work.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(progress[1]);
  // The write phase begins with its progress line.
  std::string seen;
  char buf[4096];
  ssize_t got;
  while (seen.find("Write\r") == std::string::npos && (got = read(progress[0], buf, sizeof buf)) > 0) {
    seen.append(buf, std::size_t(got));
  }
  const pid_t other = fork();
  if (other == 0) {
    close(stop[1]);
    close(result[0]);
    other_process(trial, work + ".sqd", pid, stop[0], result[1]);
  }
  close(stop[0]);
  close(result[1]);
  while (read(progress[0], buf, sizeof buf) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(stop[1]);
  const bool ok = read(result[0], f, sizeof *f) == ssize_t(sizeof *f);
  int other_status = 0;
  waitpid(other, &other_status, 0);
  close(progress[0]);
  close(result[0]);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && WIFEXITED(other_status) &&
         WEXITSTATUS(other_status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kestran = KESTRAN_BIN;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      kestran = argv[++i];
    } else {
      rest.push_back(argv[i]);
    }
  }
  BenchArgs args;
  if (!parse_bench_args(int(rest.size()), rest.data(), "share_bench [-k KESTRAN]", 1, {1000000}, &args)) return 2;
  const uint32_t count = args.counts.front();
  const std::string pristine = args.dir + "/link_" + std::to_string(count);
  const std::string work = args.dir + "/share_" + std::to_string(count);
  if (!area_ready(pristine, count) && (!generate_area(pristine, count) || !area_ready(pristine, count))) {
    std::fprintf(stderr, "share_bench: cannot prepare %s\n", pristine.c_str());
    return 1;
  }
  std::printf("%s on %s: %u messages, worst of %d\n", kestran.c_str(), work.c_str(), count, args.repeats);
  for (const Trial trial : {Trial::holds, Trial::blocking, Trial::polling}) {
    Figures worst;
    for (int r = 0; r < args.repeats; ++r) {
      Figures f;
      if (!run_trial(kestran, pristine, work, trial, &f)) {
        std::fprintf(stderr, "share_bench: a run on %s failed\n", work.c_str());
        return 1;
      }
      if (r == 0 || f.longest > worst.longest) worst = f;
    }
    const char* what = trial == Trial::holds ? "holds" : "takes";
    const char* of = trial == Trial::holds ? "hold" : "wait";
    std::printf("  %-16s %7ld %s in %6.2f s, longest %s %8.3f ms, mean %8.3f ms\n", trial_name(trial), worst.events,
                what, worst.phase / 1e6, of, worst.longest / 1000.0,
                worst.events ? worst.total / double(worst.events) / 1000.0 : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
