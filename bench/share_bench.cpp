// Sharing benchmark: how other programs fare with the area lock while a
// first run of kestran is in its write phase.
//
//   share_bench DIR [-k KESTRAN] [-r REPEATS] [COUNT]
//
// The pristine area DIR/link_COUNT (default 1000000 messages, 60 % replies;
// the same one link_bench uses) is generated on first use. Each trial copies
// it to DIR/share_COUNT and kestran (default: the one built beside this
// program) links the copy. Once the "Write" progress line is out, other
// processes work on the area until kestran ends; each is a process of its
// own, forked and left free to run on any processor:
// - alone: none; only the length of the write phase is taken, from the
//   "Write" line to kestran's exit;
// - tosser: a tosser appends messages to the area as the current Unix
//   writers do (waiting for the lock without limit, F_SETLKW; frame, index
//   record and data header under it), 2 ms apart, at most 300, and times
//   each wait for the lock; beside it a watcher looks at the lock without
//   taking it (F_GETLK, as fast as it can) and times each of kestran's holds;
// - poller: a program that tries the lock every 1 ms (F_SETLK) until it
//   has it, holds it 100 us and pauses 2 ms.
// It prints, the worst over the repeats: the write phase, kestran's holds
// (count, longest, mean), and the waits of the tosser (count, longest,
// median) and of the poller (longest, mean).
#include <fcntl.h>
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
#include "tools/area_tosser.h"
#include "tools/area_writer.h"

namespace {

// Most messages the tosser appends, and the pause between two of them.
constexpr int kTosserMessages = 300;
constexpr long kTosserPauseMicros = 2000;
// Longest wait kept by a process, for the median.
constexpr int kMostWaits = 100000;

// Figures one process reports, in microseconds.
struct Figures {
  long events = 0;      // holds seen, or locks taken
  double longest = 0;   // longest hold or wait
  double total = 0;     // all holds or waits
  double median = 0;    // median hold or wait
};

// True while `pid` holds the lock of byte 0 of `fd`.
bool held_by(int fd, pid_t pid) {
  struct flock fl;
  return lock_byte0(fd, F_GETLK, F_WRLCK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid == pid;
}

// Adds one hold or wait of `micros` to `f` and `all`.
void add(Figures& f, std::vector<double>& all, double micros) {
  ++f.events;
  f.longest = std::max(f.longest, micros);
  f.total += micros;
  if (all.size() < std::size_t(kMostWaits)) all.push_back(micros);
}

// Writes `f`, with the median of `all`, to `out` and ends the process.
[[noreturn]] void report(Figures f, std::vector<double>& all, int out) {
  if (!all.empty()) {
    std::nth_element(all.begin(), all.begin() + long(all.size() / 2), all.end());
    f.median = all[all.size() / 2];
  }
  _exit(write(out, &f, sizeof f) == ssize_t(sizeof f) ? 0 : 1);
}

// The watcher: times each stretch in which `kestran` holds the lock of `sqd`.
[[noreturn]] void watcher(const std::string& sqd, pid_t kestran, int stop, int out) {
  const int fd = open(sqd.c_str(), O_RDONLY);
  if (fd < 0) _exit(1);
  Figures f;
  std::vector<double> all;
  double held_since = -1;
  while (!stopped(stop)) {
    const bool held = held_by(fd, kestran);
    const double now = now_micros();
    if (held && held_since < 0) held_since = now;
    if (!held && held_since >= 0) {
      add(f, all, now - held_since);
      held_since = -1;
    }
  }
  report(f, all, out);
}

// The tosser: appends messages to the area at `base` as a tosser does, and times its waits for the lock.
[[noreturn]] void tosser(const std::string& base, int stop, int out) {
  TosserArea area;
  if (!tosser_open(base, &area)) _exit(1);
  Figures f;
  std::vector<double> all;
  for (int i = 0; i < kTosserMessages && !stopped(stop); ++i) {
    AreaMessage m;
    m.from = "Tosser";
    m.subject = "Tossed while linking";
    m.control = "\x01MSGID: 2:5020/999 " + std::to_string(0x7e000000 + i);
    m.text = "A message that came in while kestran wrote its links.\r";
    bool reused = false;
    int64_t waited = 0;
    if (tosser_append(area, m, false, &reused, &waited) == 0) _exit(1);
    add(f, all, double(waited) / 1000.0);
    pause_micros(kTosserPauseMicros);
  }
  tosser_close(&area);
  report(f, all, out);
}

// The poller: tries the lock every 1 ms until it has it, holds it 100 us and pauses 2 ms.
[[noreturn]] void poller(const std::string& sqd, int stop, int out) {
  const int fd = open(sqd.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  Figures f;
  std::vector<double> all;
  while (!stopped(stop)) {
    const double asked = now_micros();
    while (lock_byte0(fd, F_SETLK, F_WRLCK) != 0) pause_micros(1000);
    add(f, all, now_micros() - asked);
    pause_micros(100);
    lock_byte0(fd, F_SETLK, F_UNLCK);
    pause_micros(2000);
  }
  report(f, all, out);
}

// What runs beside kestran in a trial.
enum class Beside { alone, tosser, poller };

// A process started beside kestran, and the pipe it reports through.
struct Other {
  pid_t pid = -1;
  int result = -1;
};

// Forks the process `which` (watcher, tosser or poller) for the area `work`
// and kestran `pid`; it stops when the write end of the pipe `stop` is closed.
Other start_other(int which, const std::string& work, pid_t pid, const int (&stop_pipe)[2]) {
  int result[2];
  Other o;
  if (pipe(result) != 0) return o;
  o.pid = fork();
  if (o.pid == 0) {
    const int stop = stop_pipe[0];
    close(stop_pipe[1]);
    close(result[0]);
    fcntl(stop, F_SETFL, O_NONBLOCK);
    if (which == 0) watcher(work + ".sqd", pid, stop, result[1]);
    if (which == 1) tosser(work, stop, result[1]);
    poller(work + ".sqd", stop, result[1]);
  }
  close(result[1]);
  o.result = result[0];
  return o;
}

// Waits for `o` and reads its figures. Returns true when it reported them and exited 0.
bool finish_other(Other& o, Figures* f) {
  const bool got = read(o.result, f, sizeof *f) == ssize_t(sizeof *f);
  int status = 0;
  waitpid(o.pid, &status, 0);
  close(o.result);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The figures of one trial.
struct Trial {
  double phase = 0;  // write phase, microseconds
  Figures holds;     // kestran's holds (tosser trial)
  Figures waits;     // the tosser's or the poller's waits
};

// One trial: kestran links a fresh copy of `pristine` at `work` with `beside` next to its write phase.
bool run_trial(const std::string& kestran, const std::string& pristine, const std::string& work, Beside beside,
               Trial* t) {
  if (!copy_area(pristine, work)) return false;
  int stop[2], progress = -1;
  if (pipe(stop) != 0) return false;
  const pid_t pid = start_until_write(kestran, work, {stop[0], stop[1]}, {}, &progress);
  if (pid < 0) return false;
  const double write_began = now_micros();
  std::vector<Other> others;
  if (beside == Beside::tosser) {
    others.push_back(start_other(0, work, pid, stop));
    others.push_back(start_other(1, work, pid, stop));
  } else if (beside == Beside::poller) {
    others.push_back(start_other(2, work, pid, stop));
  }
  close(stop[0]);
  bool ok = finish_kestran(pid, progress);
  t->phase = now_micros() - write_began;
  close(stop[1]);
  for (std::size_t i = 0; i < others.size(); ++i) {
    Figures f;
    ok = finish_other(others[i], &f) && ok;
    if (beside == Beside::tosser && i == 0) {
      t->holds = f;
    } else {
      t->waits = f;
    }
  }
  return ok;
}

double ms(double micros) { return micros / 1000.0; }
double mean(const Figures& f) { return f.events ? f.total / double(f.events) : 0.0; }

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
  for (const Beside beside : {Beside::alone, Beside::tosser, Beside::poller}) {
    Trial worst;
    for (int r = 0; r < args.repeats; ++r) {
      Trial t;
      if (!run_trial(kestran, pristine, work, beside, &t)) {
        std::fprintf(stderr, "share_bench: a run on %s failed\n", work.c_str());
        return 1;
      }
      if (r == 0 || t.waits.longest > worst.waits.longest || (beside == Beside::alone && t.phase > worst.phase))
        worst = t;
    }
    switch (beside) {
      case Beside::alone:
        std::printf("  alone            write phase %6.2f s\n", worst.phase / 1e6);
        break;
      case Beside::tosser:
        std::printf("  tosser           write phase %6.2f s; kestran's holds %ld, longest %.3f ms, mean %.3f ms\n",
                    worst.phase / 1e6, worst.holds.events, ms(worst.holds.longest), ms(mean(worst.holds)));
        std::printf("                   tosser's waits %ld, longest %.3f ms, median %.3f ms\n", worst.waits.events,
                    ms(worst.waits.longest), ms(worst.waits.median));
        break;
      case Beside::poller:
        std::printf("  1 ms poller      write phase %6.2f s; waits %ld, longest %.3f ms, mean %.3f ms\n",
                    worst.phase / 1e6, worst.waits.events, ms(worst.waits.longest), ms(mean(worst.waits)));
        break;
    }
    std::fflush(stdout);
  }
  return 0;
}
