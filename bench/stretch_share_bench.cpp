// Sharing benchmark on a slow disk: how programs that try the area lock once,
// and one that waits for it blocked, fare beside a first run of kestran whose
// every header write is made slow (stretch_shim.c).
//
//   stretch_share_bench DIR [-k KESTRAN] [-f squish|jam|both] [-s MICROS]... [-t TOSSED] [-b TRIALS]
//                       [-r REPEATS] [COUNT]
//
// The pristine areas DIR/link_COUNT (Squish) and DIR/jam_COUNT (JAM) of
// link_bench (default 150000 messages) are generated on first use. For each
// format and each stretch (default 60 and 400 µs a header write), each trial
// copies the area to DIR/stretch_COUNT and runs kestran on it with the shim
// preloaded; once the "Write" progress line is out, one other process works
// on the area until kestran ends:
// - alone: a watcher that samples the lock (F_GETLK) every few tens of
//   microseconds, so that the share of the write phase spent in kestran's
//   holds, and so in the gaps between them, is known;
// - prober: tries the lock once (F_SETLK) every 50 ms and counts the tries
//   that found it free;
// - tosser: a tosser that tries the lock once per message, sleeps a second
//   after a failed try and gives up its whole toss after 10 failed tries in a
//   row; it adds messages in bursts of 20, 2 to 4 s apart, as the format's
//   writers add them (tools/area_tosser.h, tools/jam_tosser.h, which then
//   find the lock already theirs), and times each burst;
// - waiter: waits for the lock blocked (F_SETLKW) every 5 ms, holds it
//   100 µs, and times each wait.
// Beside them: the tosser's bursts on a fresh copy with no kestran (its time
// alone), and the write-back floor, one pread of each header that the first
// run changed and one pwrite of its link bytes, with the same shim.
// With -t TOSSED the area is first linked and then given TOSSED more
// messages (pairs of a message and its reply), and only the alone trial
// runs, on that area: the write phase of the run after a toss. -b names the
// trials to run (say "prober,waiter"); all by default.
#include <fcntl.h>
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
#include "floor_loop.h"
#include "tools/area_tosser.h"
#include "msgbase/jam_format.h"
#include "tools/jam_tosser.h"

namespace {

// The prober's pause between two tries.
constexpr long kProbeEveryMicros = 50000;
// The tosser: messages a burst, failed tries in a row after which it gives
// up, its sleep after a failed try, and the pause between bursts (the
// shortest, and how much longer it may be).
constexpr int kBurstMessages = 20;
constexpr int kTriesBeforeGivingUp = 10;
constexpr long kRetryMicros = 1000000;
constexpr long kBurstPauseMicros = 2000000;
constexpr long kBurstPauseSpreadMicros = 2000000;
// Bursts the tosser makes alone, for its time alone.
constexpr int kBurstsAlone = 5;
// The waiter's pause between two waits, and how long it holds the lock.
constexpr long kWaitEveryMicros = 5000;
constexpr long kWaiterHoldMicros = 100;
// The watcher's pause between two samples.
constexpr long kSampleEveryMicros = 20;

// What one process beside kestran reports.
struct Figures {
  long samples = 0;          // watcher: samples, and those that found kestran holding the lock
  long held_samples = 0;
  long tries = 0;            // prober and tosser: single tries, and those that found the lock free
  long free_tries = 0;
  long bursts = 0;           // tosser: bursts done, their times (µs), failed tries, the most in a row
  double burst_total = 0;
  double burst_longest = 0;
  long failed_tries = 0;
  long most_in_a_row = 0;
  bool gave_up = false;
  long waits = 0;            // waiter: waits, the longest (µs), their sum
  double wait_longest = 0;
  double wait_total = 0;
};

[[noreturn]] void report(const Figures& f, int out) { _exit(write(out, &f, sizeof f) == ssize_t(sizeof f) ? 0 : 1); }

// The watcher: samples whether `kestran` holds the lock of `file`.
[[noreturn]] void watcher(const std::string& file, pid_t kestran, int stop, int out) {
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) _exit(1);
  Figures f;
  while (!stopped(stop)) {
    struct flock fl;
    const bool held = lock_byte0(fd, F_GETLK, F_WRLCK, &fl) == 0 && fl.l_type != F_UNLCK && fl.l_pid == kestran;
    ++f.samples;
    if (held) ++f.held_samples;
    pause_micros(kSampleEveryMicros);
  }
  report(f, out);
}

// The prober: one try every 50 ms; a lock it gets is released at once.
[[noreturn]] void prober(const std::string& file, int stop, int out) {
  const int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  Figures f;
  while (!stopped(stop)) {
    ++f.tries;
    if (lock_byte0(fd, F_SETLK, F_WRLCK) == 0) {
      ++f.free_tries;
      lock_byte0(fd, F_SETLK, F_UNLCK);
    }
    pause_micros(kProbeEveryMicros);
  }
  report(f, out);
}

// The waiter: waits for the lock blocked, holds it 100 µs, pauses 5 ms.
[[noreturn]] void waiter(const std::string& file, int stop, int out) {
  const int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) _exit(1);
  Figures f;
  while (!stopped(stop)) {
    const double asked = now_micros();
    if (lock_byte0(fd, F_SETLKW, F_WRLCK) != 0) _exit(1);
    const double waited = now_micros() - asked;
    ++f.waits;
    f.wait_total += waited;
    f.wait_longest = std::max(f.wait_longest, waited);
    pause_micros(kWaiterHoldMicros);
    lock_byte0(fd, F_SETLK, F_UNLCK);
    pause_micros(kWaitEveryMicros);
  }
  report(f, out);
}

// One tossed area of either format.
struct Tossed {
  bool jam = false;
  TosserArea squish;
  JamTosserArea jam_area;
};

bool toss_open(const std::string& base, bool jam, Tossed* t) {
  t->jam = jam;
  return jam ? jam_tosser_open(base, &t->jam_area) : tosser_open(base, &t->squish);
}

int toss_lock_fd(const Tossed& t) { return t.jam ? t.jam_area.jhr : t.squish.sqd; }

// The MSGID of tossed message `serial`.
std::string tossed_msgid(uint32_t serial) { return "2:5020/999 " + std::to_string(0x7e000000u + serial); }

// Adds message `serial`, a reply to tossed message `parent` when that is not
// 0, while the lock is already this process's: the writer's own lock request
// finds it held and goes on at once, and it releases the lock when the
// message is in. Returns true when added.
bool toss_one(Tossed& t, uint32_t serial, uint32_t parent = 0) {
  const std::string msgid = tossed_msgid(serial);
  if (t.jam) {
    JamAreaMessage m;
    m.subfields.push_back({kJamSubMsgid, msgid});
    if (parent) m.subfields.push_back({kJamSubReplyId, tossed_msgid(parent)});
    m.subfields.push_back({kJamSubSenderName, "Tosser"});
    m.subfields.push_back({kJamSubReceiverName, "All"});
    m.subfields.push_back({kJamSubSubject, "Tossed while linking"});
    m.text = "A message that came in while kestran wrote its links.\r";
    return jam_tosser_append(t.jam_area, m) != 0;
  }
  AreaMessage m;
  m.from = "Tosser";
  m.subject = "Tossed while linking";
  m.control = "\x01MSGID: " + msgid + (parent ? "\x01REPLY: " + tossed_msgid(parent) : std::string());
  m.text = "A message that came in while kestran wrote its links.\r";
  bool reused = false;
  return tosser_append(t.squish, m, false, &reused) != 0;
}

// One burst of 20 messages, each after one try for the lock and a second's
// sleep after each failed try. Returns false when it gave up (10 failed
// tries in a row) or a write failed.
bool toss_burst(Tossed& t, uint32_t* serial, Figures* f) {
  const double began = now_micros();
  for (int i = 0; i < kBurstMessages; ++i) {
    int in_a_row = 0;
    for (;;) {
      ++f->tries;
      if (lock_byte0(toss_lock_fd(t), F_SETLK, F_WRLCK) == 0) break;
      ++f->failed_tries;
      f->most_in_a_row = std::max(f->most_in_a_row, long(++in_a_row));
      if (in_a_row == kTriesBeforeGivingUp) {
        f->gave_up = true;
        return false;
      }
      pause_micros(kRetryMicros);
    }
    ++f->free_tries;
    if (!toss_one(t, ++*serial)) return false;
  }
  const double took = now_micros() - began;
  ++f->bursts;
  f->burst_total += took;
  f->burst_longest = std::max(f->burst_longest, took);
  return true;
}

// The tosser beside kestran: bursts 2 to 4 s apart until told to stop or it gives up.
[[noreturn]] void tosser(const std::string& base, bool jam, int stop, int out) {
  Tossed t;
  if (!toss_open(base, jam, &t)) _exit(1);
  Figures f;
  uint32_t serial = 0;
  unsigned spread = 12345;
  while (!stopped(stop)) {
    if (!toss_burst(t, &serial, &f)) break;
    spread = spread * 1103515245u + 12345u;
    const long pause = kBurstPauseMicros + long((spread >> 8) % uint32_t(kBurstPauseSpreadMicros));
    for (long slept = 0; slept < pause && !stopped(stop); slept += 10000) pause_micros(10000);
  }
  report(f, out);
}

// What runs beside kestran in a trial.
enum class Beside { alone, prober, tosser, waiter };

const char* beside_name(Beside b) {
  switch (b) {
    case Beside::alone: return "alone";
    case Beside::prober: return "prober";
    case Beside::tosser: return "tosser";
    case Beside::waiter: return "waiter";
  }
  return "";
}

// The figures of one trial.
struct Trial {
  double phase = 0;  // write phase, microseconds
  Figures f;
};

// Environment of kestran and the floor: the shim, and what it slows.
std::vector<std::pair<std::string, std::string>> stretch_env(const std::string& shim, bool jam, long micros) {
  return {{"LD_PRELOAD", shim},
          {"KESTRAN_STRETCH_FILE", jam ? ".jhr" : ".sqd"},
          {"KESTRAN_STRETCH_MICROS", std::to_string(micros)}};
}

// One trial: kestran links a fresh copy of `pristine` at `work` with `beside` next to its write phase.
bool run_trial(const std::string& kestran, const std::string& shim, const std::string& pristine,
               const std::string& work, bool jam, long micros, Beside beside, Trial* t) {
  if (!copy_area(pristine, work)) return false;
  int stop[2], result[2], progress = -1;
  if (pipe(stop) != 0 || pipe(result) != 0) return false;
  const pid_t pid = start_until_write(kestran, work, {stop[0], stop[1], result[0], result[1]},
                                      stretch_env(shim, jam, micros), &progress);
  if (pid < 0) return false;
  const double write_began = now_micros();
  const std::string file = work + (jam ? ".jhr" : ".sqd");
  const pid_t other = fork();
  if (other == 0) {
    close(stop[1]);
    close(result[0]);
    fcntl(stop[0], F_SETFL, O_NONBLOCK);
    switch (beside) {
      case Beside::alone: watcher(file, pid, stop[0], result[1]);
      case Beside::prober: prober(file, stop[0], result[1]);
      case Beside::tosser: tosser(work, jam, stop[0], result[1]);
      case Beside::waiter: waiter(file, stop[0], result[1]);
    }
  }
  close(stop[0]);
  close(result[1]);
  const bool kestran_ok = finish_kestran(pid, progress);
  t->phase = now_micros() - write_began;
  close(stop[1]);
  const bool got_figures = read(result[0], &t->f, sizeof t->f) == ssize_t(sizeof t->f);
  int other_status = 0;
  waitpid(other, &other_status, 0);
  close(result[0]);
  return kestran_ok && got_figures && WIFEXITED(other_status) && WEXITSTATUS(other_status) == 0;
}

// The tosser's bursts on a fresh copy of `pristine` with nothing beside it. Returns the median burst, µs.
double tosser_alone(const std::string& pristine, const std::string& work, bool jam) {
  if (!copy_area(pristine, work)) return -1;
  Tossed t;
  if (!toss_open(work, jam, &t)) return -1;
  std::vector<double> bursts;
  uint32_t serial = 0;
  for (int i = 0; i < kBurstsAlone; ++i) {
    Figures f;
    if (!toss_burst(t, &serial, &f)) return -1;
    bursts.push_back(f.burst_total);
  }
  if (jam) {
    jam_tosser_close(&t.jam_area);
  } else {
    tosser_close(&t.squish);
  }
  std::sort(bursts.begin(), bursts.end());
  return bursts[bursts.size() / 2];
}

// The write-back floor in a child process with the shim: the writes that the
// first run made to `work` (against `pristine`), on a fresh copy. Returns its
// time in µs, or -1, and the number of headers in `*headers`.
double floor_time(const std::string& self, const std::string& shim, const std::string& pristine,
                  const std::string& linked, const std::string& work, bool jam, long micros, std::size_t* headers) {
  std::vector<FloorWrite> writes;
  if (!writes_made(pristine, linked, jam, &writes) || !copy_area(pristine, work)) return -1;
  *headers = writes.size();
  const std::string list = work + ".writes";
  FILE* out = std::fopen(list.c_str(), "wb");
  if (!out || std::fwrite(writes.data(), sizeof(FloorWrite), writes.size(), out) != writes.size()) return -1;
  std::fclose(out);
  std::fflush(nullptr);
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [name, value] : stretch_env(shim, jam, micros)) setenv(name.c_str(), value.c_str(), 1);
    execl(self.c_str(), "stretch_share_bench", "--floor", work.c_str(), jam ? "jam" : "squish", list.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = 0;
  long peak = 0;
  const bool ok = wait_child(pid, start, &seconds, &peak);
  std::remove(list.c_str());
  return ok ? seconds * 1e6 : -1;
}

// The floor's own process: reads the list of writes and makes them.
int floor_main(const char* work, bool jam, const char* list) {
  FILE* in = std::fopen(list, "rb");
  if (!in) return 1;
  std::vector<FloorWrite> writes;
  FloorWrite w;
  while (std::fread(&w, sizeof w, 1, in) == 1) writes.push_back(w);
  std::fclose(in);
  return update_floor(work, jam ? 1 : 0, writes.data(), writes.size()) == 0 ? 0 : 1;
}

// Makes `tossed` the area as it is after a first run of `kestran` on
// `pristine` and a toss of `messages` more (every second one a reply to the
// one before), so that the next run changes about as many headers. Returns
// true when made.
bool make_tossed(const std::string& kestran, const std::string& pristine, const std::string& tossed, bool jam,
                 int messages) {
  if (!copy_area(pristine, tossed)) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(kestran.c_str(), "kestran", tossed.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double seconds = 0;
  long peak = 0;
  if (!wait_child(pid, now_seconds(), &seconds, &peak)) return false;
  Tossed t;
  if (!toss_open(tossed, jam, &t)) return false;
  bool ok = true;
  for (uint32_t serial = 1; ok && serial <= uint32_t(messages); ++serial) {
    ok = lock_byte0(toss_lock_fd(t), F_SETLKW, F_WRLCK) == 0 && toss_one(t, serial, serial % 2 == 0 ? serial - 1 : 0);
  }
  if (jam) {
    jam_tosser_close(&t.jam_area);
  } else {
    tosser_close(&t.squish);
  }
  return ok;
}

double ms(double micros) { return micros / 1000.0; }
double share(long part, long whole) { return whole ? 100.0 * double(part) / double(whole) : 0.0; }

// The trials of one format and one stretch, and their lines.
bool run_format(const std::string& kestran, const std::string& self, const std::string& shim, const BenchArgs& args,
                uint32_t count, bool jam, long micros, double toss_alone, int after_toss, const std::string& only) {
  std::string pristine = args.dir + (jam ? "/jam_" : "/link_") + std::to_string(count);
  const std::string work = args.dir + "/stretch_" + std::to_string(count);
  std::vector<Beside> trials = {Beside::alone, Beside::prober, Beside::tosser, Beside::waiter};
  if (after_toss > 0) {
    const std::string tossed = args.dir + "/tossed_" + std::to_string(count);
    if (!make_tossed(kestran, pristine, tossed, jam, after_toss)) {
      std::fprintf(stderr, "stretch_share_bench: cannot make %s\n", tossed.c_str());
      return false;
    }
    pristine = tossed;
    trials = {Beside::alone};
  }
  if (!only.empty()) {
    std::vector<Beside> chosen;
    for (const Beside b : trials) {
      if (only.find(beside_name(b)) != std::string::npos) chosen.push_back(b);
    }
    trials = chosen;
  }
  std::printf("%s, %ld us a header write%s; the tosser's burst alone %.1f ms:\n", jam ? "JAM" : "Squish", micros,
              after_toss > 0 ? (", a run after a toss of " + std::to_string(after_toss)).c_str() : "", toss_alone / 1e3);
  for (const Beside beside : trials) {
    for (int r = 0; r < args.repeats; ++r) {
      Trial t;
      if (!run_trial(kestran, shim, pristine, work, jam, micros, beside, &t)) {
        std::fprintf(stderr, "stretch_share_bench: a %s trial on %s failed\n", beside_name(beside), work.c_str());
        return false;
      }
      const Figures& f = t.f;
      std::printf("  %-7s write phase %8.3f s;", beside_name(beside), t.phase / 1e6);
      switch (beside) {
        case Beside::alone: {
          const double held = t.phase * double(f.held_samples) / double(std::max(1L, f.samples));
          std::size_t headers = 0;
          const double floor = floor_time(self, shim, pristine, work, args.dir + "/stretch_floor", jam, micros,
                                          &headers);
          std::printf(" held %.3f s, free between holds %.3f s (%.1f %%); floor %.3f s for %zu headers (%.2fx)\n",
                      held / 1e6, (t.phase - held) / 1e6, 100.0 - share(f.held_samples, f.samples), floor / 1e6,
                      headers, floor > 0 ? t.phase / floor : 0.0);
          break;
        }
        case Beside::prober:
          std::printf(" %ld single tries, %.1f %% found the lock free\n", f.tries, share(f.free_tries, f.tries));
          break;
        case Beside::tosser:
          std::printf(" %ld bursts of %d, mean %.2f s, longest %.2f s (alone %.1f ms); %ld of %ld tries failed, "
                      "at most %ld in a row; %s\n",
                      f.bursts, kBurstMessages, f.bursts ? f.burst_total / double(f.bursts) / 1e6 : 0.0,
                      f.burst_longest / 1e6, toss_alone / 1e3, f.failed_tries, f.tries, f.most_in_a_row,
                      f.gave_up ? "GAVE UP" : "never gave up");
          break;
        case Beside::waiter:
          std::printf(" %ld blocked waits, longest %.3f ms, mean %.3f ms\n", f.waits, ms(f.wait_longest),
                      f.waits ? ms(f.wait_total / double(f.waits)) : 0.0);
          break;
      }
      std::fflush(stdout);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--floor") == 0) return floor_main(argv[2], std::strcmp(argv[3], "jam") == 0, argv[4]);
  std::string kestran = KESTRAN_BIN;
  std::string formats = "both";
  std::vector<long> stretches;
  int after_toss = 0;
  std::string only;  // the trials to run, by name; all when empty
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      kestran = argv[++i];
    } else if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
      formats = argv[++i];
    } else if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      after_toss = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
      stretches.push_back(std::atol(argv[++i]));
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (stretches.empty()) stretches = {60, 400};
  BenchArgs args;
  if (!parse_bench_args(int(rest.size()), rest.data(), "stretch_share_bench [-k KESTRAN] [-f squish|jam|both] [-s MICROS] [-t TOSSED] [-b TRIALS]",
                        1, {150000}, &args))
    return 2;
  const uint32_t count = args.counts.front();
  const std::string self = "/proc/self/exe";
  char exe[4096];
  const ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
  if (n <= 0) return 1;
  exe[n] = '\0';
  std::printf("%s, %u messages\n", kestran.c_str(), count);
  for (const bool jam : {false, true}) {
    if ((jam && formats == "squish") || (!jam && formats == "jam")) continue;
    const std::string pristine = args.dir + (jam ? "/jam_" : "/link_") + std::to_string(count);
    if (!area_ready(pristine, count, jam) && (!generate_area(pristine, count, jam) || !area_ready(pristine, count, jam))) {
      std::fprintf(stderr, "stretch_share_bench: cannot prepare %s\n", pristine.c_str());
      return 1;
    }
    const double alone = tosser_alone(pristine, args.dir + "/stretch_" + std::to_string(count), jam);
    for (const long micros : stretches) {
      if (!run_format(kestran, exe, STRETCH_SHIM, args, count, jam, micros, alone, after_toss, only)) return 1;
    }
  }
  return 0;
}
