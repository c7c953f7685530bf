// Scan benchmark: reads every message of large generated areas through the
// Squish layer (open, unique id, header and 2048 bytes of control
// information, close) and, beside it, through a minimal C loop of one pread
// per message, and prints messages per second and peak memory of both.
//
//   scan_bench DIR [-r REPEATS] [COUNT...]
//
// Areas DIR/scan_COUNT are generated on first use (default counts 100000 and
// 1000000) and reused afterwards. Every scan runs in a child process of its
// own so that each peak resident size is its own; the best of REPEATS runs is
// shown (default 5), which with repeats means a warm page cache.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/area_generator.h"
#include "tools/area_writer.h"
#include "msgbase/msgbase.h"
#include "scan_loop.h"

namespace {

// One timed scan as a child process reports it.
struct RunResult {
  int ok = 0;
  double seconds = 0;
  ScanTotals totals = {0, 0};
  long peak_kib = 0;
};

// Seconds of the monotonic clock.
double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Scans `path` through the layer as the message scan does. Returns true when every message was read.
bool scan_layer(const char* path, ScanTotals* t) {
  const ApiInit init = {{0, 2, 0}};
  if (api_open(&init) != 0) return false;
  AreaHandle* area = area_open(path, 0, 2);
  if (!area) return false;
  int32_t count = message_count(area);
  MessageHeader header;
  char ctrl[kControlBufferSize];
  bool ok = count >= 0;
  for (uint32_t n = 1; ok && n <= uint32_t(count); ++n) {
    MessageHandle* msg = message_open(area, kOpenRead, n);
    if (!msg) {
      ok = false;
      break;
    }
    uint32_t uid = message_uid(area, n);
    if (message_read(msg, &header, 0, 0, nullptr, sizeof ctrl, ctrl) != 0) ok = false;
    if (message_close(msg) != 0) ok = false;
    t->messages++;
    t->checksum += uid + uint8_t(ctrl[0]);
  }
  if (area_close(area) != 0) ok = false;
  return api_close() == 0 && ok;
}

// Runs one scan (`layer` or the C loop) of `path` in a child process and collects its result.
RunResult run_child(bool layer, const std::string& path) {
  RunResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return r;
  if (pid == 0) {
    close(fds[0]);
    RunResult c;
    double start = now_seconds();
    c.ok = layer ? scan_layer(path.c_str(), &c.totals) : scan_loop(path.c_str(), &c.totals) == 0;
    c.seconds = now_seconds() - start;
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    c.peak_kib = ru.ru_maxrss;
    _exit(write(fds[1], &c, sizeof c) == ssize_t(sizeof c) ? 0 : 1);
  }
  close(fds[1]);
  if (read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r = RunResult{};
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return r;
}

// True when the area at `path` opens and has `count` messages.
bool area_ready(const std::string& path, uint32_t count) {
  AreaHandle* area = area_open(path.c_str(), 0, 2);
  if (!area) return false;
  bool ok = message_count(area) == int32_t(count);
  area_close(area);
  return ok;
}

// Generates the area in a child process, so that the generator's memory
// never counts towards the scans' peaks. Returns true when it was written.
bool generate(const std::string& path, uint32_t count) {
  std::fprintf(stderr, "generating %s (%u messages)...\n", path.c_str(), count);
  double start = now_seconds();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    GeneratorSettings s;
    s.count = count;
    std::string err;
    if (!write_area(path, generate_messages(s), &err)) {
      std::fprintf(stderr, "scan_bench: %s\n", err.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::fprintf(stderr, "  done in %.1f s\n", now_seconds() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Size of a file in MiB, 0 when it cannot be had.
double file_mib(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0;
}

// Benchmarks one area size. Returns true when both scans ran and agreed.
bool bench_area(const std::string& dir, uint32_t count, int repeats, bool* target_met) {
  std::string path = dir + "/scan_" + std::to_string(count);
  if (!area_ready(path, count) && (!generate(path, count) || !area_ready(path, count))) {
    std::fprintf(stderr, "scan_bench: cannot prepare %s\n", path.c_str());
    return false;
  }
  RunResult best_layer, best_loop;
  for (int i = 0; i < repeats; ++i) {
    RunResult l = run_child(true, path);
    RunResult c = run_child(false, path);
    if (!l.ok || !c.ok) {
      std::fprintf(stderr, "scan_bench: a scan of %s failed (layer %d, loop %d)\n", path.c_str(), l.ok, c.ok);
      return false;
    }
    if (l.totals.messages != c.totals.messages || l.totals.checksum != c.totals.checksum) {
      std::fprintf(stderr, "scan_bench: the scans of %s disagree\n", path.c_str());
      return false;
    }
    if (i == 0 || l.seconds < best_layer.seconds) best_layer = l;
    if (i == 0 || c.seconds < best_loop.seconds) best_loop = c;
  }
  double ratio = best_layer.seconds / best_loop.seconds;
  if (ratio > 1.3) *target_met = false;
  std::printf("%s: %u messages, %.0f MiB data, best of %d runs\n", path.c_str(), count,
              file_mib(path + ".sqd"), repeats);
  std::printf("  layer   %10.0f msg/s  %8.3f s  peak %7ld KiB\n", double(count) / best_layer.seconds,
              best_layer.seconds, best_layer.peak_kib);
  std::printf("  C loop  %10.0f msg/s  %8.3f s  peak %7ld KiB\n", double(count) / best_loop.seconds,
              best_loop.seconds, best_loop.peak_kib);
  std::printf("  ratio   %.2fx (layer time / loop time, target <= 1.30x)\n", ratio);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_bench DIR [-r REPEATS] [COUNT...]\n");
    return 2;
  }
  std::string dir = argv[1];
  int repeats = 5;
  std::vector<uint32_t> counts;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      repeats = std::atoi(argv[++i]);
    } else {
      counts.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    }
  }
  if (repeats < 1) repeats = 1;
  if (counts.empty()) counts = {100000, 1000000};
  mkdir(dir.c_str(), 0755);
  bool target_met = true;
  for (uint32_t count : counts)
    if (!bench_area(dir, count, repeats, &target_met)) return 1;
  std::printf("target %s\n", target_met ? "met" : "NOT met");
  return 0;
}
