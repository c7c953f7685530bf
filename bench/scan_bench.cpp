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

#include "bench_support.h"
#include "scan_loop.h"

namespace {

// One timed scan as a child process reports it.
struct RunResult {
  int ok = 0;
  double seconds = 0;
  ScanTotals totals = {0, 0};
  long peak_kib = 0;
};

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

// Benchmarks one area size. Returns true when both scans ran and agreed.
bool bench_area(const std::string& dir, uint32_t count, int repeats, bool* target_met) {
  std::string path = dir + "/scan_" + std::to_string(count);
  if (!area_ready(path, count) && (!generate_area(path, count) || !area_ready(path, count))) {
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
  BenchArgs args;
  if (!parse_bench_args(argc, argv, "scan_bench", 5, {100000, 1000000}, &args)) return 2;
  bool target_met = true;
  for (uint32_t count : args.counts)
    if (!bench_area(args.dir, count, args.repeats, &target_met)) return 1;
  std::printf("target %s\n", target_met ? "met" : "NOT met");
  return 0;
}
