// Whole-run benchmark: runs build/kestran on generated areas (60 % of the
// messages are replies) twice, a first run that links most headers and a
// second run that finds nothing to change, and prints wall time and peak
// memory of each beside the layer-only scan of the same area.
//
//   link_bench DIR [-r REPEATS] [COUNT...]
//
// Pristine areas DIR/link_COUNT are generated on first use (default counts
// 10000, 100000 and 1000000) and copied to DIR/work_COUNT before every
// first run. The best of REPEATS runs is shown (default 3).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "link/link_table.h"

namespace {

// Wall time and peak resident size of one child process.
struct Timing {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs kestran on `area` with its output sent to /dev/null.
Timing run_kestran(const std::string& area) {
  Timing t;
  std::fflush(nullptr);
  const double start = now_seconds();
  pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl(KESTRAN_BIN, "kestran", area.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  t.ok = wait_child(pid, start, &t.seconds, &t.peak_kib);
  return t;
}

// Scans `area` through the layer alone in a child process.
Timing run_scan(const std::string& area) {
  Timing t;
  std::fflush(nullptr);
  const double start = now_seconds();
  pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    ScanTotals totals = {0, 0};
    _exit(scan_layer(area.c_str(), &totals) ? 0 : 1);
  }
  t.ok = wait_child(pid, start, &t.seconds, &t.peak_kib);
  return t;
}

// Copies a file. Returns true on success.
bool copy_file(const std::string& from, const std::string& to) {
  std::FILE* in = std::fopen(from.c_str(), "rb");
  std::FILE* out = in ? std::fopen(to.c_str(), "wb") : nullptr;
  bool ok = in && out;
  static char buf[1 << 20];
  std::size_t got;
  while (ok && (got = std::fread(buf, 1, sizeof buf, in)) > 0) ok = std::fwrite(buf, 1, got, out) == got;
  if (in) std::fclose(in);
  if (out && std::fclose(out) != 0) ok = false;
  return ok;
}

// Keeps the faster of two timings (a failed one never wins).
void keep_best(Timing* best, const Timing& t, bool first) {
  if (first || t.seconds < best->seconds) *best = t;
}

void print_row(const char* what, const Timing& t, uint32_t count) {
  std::printf("  %-10s %8.3f s %10.0f msg/s  peak %8.1f MiB\n", what, t.seconds,
              double(count) / t.seconds, double(t.peak_kib) / 1024.0);
}

// Benchmarks one area size. Returns true when every run succeeded.
bool bench_area(const std::string& dir, uint32_t count, int repeats) {
  const std::string pristine = dir + "/link_" + std::to_string(count);
  const std::string work = dir + "/work_" + std::to_string(count);
  if (!area_ready(pristine, count) && (!generate_area(pristine, count) || !area_ready(pristine, count))) {
    std::fprintf(stderr, "link_bench: cannot prepare %s\n", pristine.c_str());
    return false;
  }
  Timing first, second, scan;
  for (int i = 0; i < repeats; ++i) {
    if (!copy_file(pristine + ".sqd", work + ".sqd") || !copy_file(pristine + ".sqi", work + ".sqi")) {
      std::fprintf(stderr, "link_bench: cannot copy %s\n", pristine.c_str());
      return false;
    }
    Timing f = run_kestran(work);
    Timing s = run_kestran(work);
    Timing l = run_scan(work);
    if (!f.ok || !s.ok || !l.ok) {
      std::fprintf(stderr, "link_bench: a run on %s failed\n", work.c_str());
      return false;
    }
    keep_best(&first, f, i == 0);
    keep_best(&second, s, i == 0);
    keep_best(&scan, l, i == 0);
  }
  const double table_mib = double(count + 1) * sizeof(LinkEntry) / (1024.0 * 1024.0);
  std::printf("%s: %u messages, %.0f MiB data, best of %d\n", work.c_str(), count,
              file_mib(pristine + ".sqd"), repeats);
  print_row("first run", first, count);
  print_row("second run", second, count);
  print_row("layer scan", scan, count);
  std::printf("  second run / layer scan: %.2fx (target <= 1.30x)\n", second.seconds / scan.seconds);
  std::printf("  link table %.1f MiB; peak / table: %.2fx\n", table_mib,
              double(second.peak_kib) / 1024.0 / table_mib);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args;
  if (!parse_bench_args(argc, argv, "link_bench", 3, {10000, 100000, 1000000}, &args)) return 2;
  for (uint32_t count : args.counts)
    if (!bench_area(args.dir, count, args.repeats)) return 1;
  return 0;
}
