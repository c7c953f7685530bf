// Whole-run benchmark: runs build/kestran on generated areas (60 % of the
// messages are replies) twice, a first run that links most headers and a
// second run that finds nothing to change, each paired with the C floor it
// is measured against, and prints the ratios, peak memory against the link
// table, and per-message figures across the area sizes.
//
//   link_bench DIR [-r REPEATS] [COUNT...]
//
// Pristine areas DIR/link_COUNT are generated on first use (default counts
// 10000, 100000, 200000 and 1000000). Each of REPEATS paired runs (default
// 3) copies the pristine area to DIR/work_COUNT and DIR/floor_COUNT before
// any timing, then runs, each in a child process of its own:
//   first run on work, then the read-and-write loop on floor;
//   second run on work, then the read loop on work;
//   the layer scan on work.
// A ratio is kestran's time over its floor's time within one pair; the
// median over the pairs is shown, with the lowest and highest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The scans that run beside kestran.
enum class Scan { kLayer, kReadLoop, kReadWriteLoop };

// Runs one scan of `area` in a child process.
Timing run_scan(Scan kind, const std::string& area) {
  Timing t;
  std::fflush(nullptr);
  const double start = now_seconds();
  pid_t pid = fork();
  if (pid < 0) return t;
  if (pid == 0) {
    ScanTotals totals = {0, 0};
    bool ok = false;
    switch (kind) {
      case Scan::kLayer: ok = scan_layer(area.c_str(), &totals); break;
      case Scan::kReadLoop: ok = scan_loop(area.c_str(), &totals) == 0; break;
      case Scan::kReadWriteLoop: ok = scan_write_loop(area.c_str(), &totals) == 0; break;
    }
    _exit(ok ? 0 : 1);
  }
  t.ok = wait_child(pid, start, &t.seconds, &t.peak_kib);
  return t;
}


// Median of `v` (not empty); `v` is sorted.
double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The runs of one area size, one value per paired run.
struct AreaRuns {
  std::vector<double> first, second, read_loop, write_loop, scan;  // seconds
  std::vector<double> first_ratio, second_ratio;                   // kestran / its floor
  long first_peak = 0, second_peak = 0, scan_peak = 0;             // highest KiB seen
};

// Figures of one area size for the closing table.
struct AreaFigures {
  uint32_t count = 0;
  double first = 0, second = 0;  // median seconds
  double first_ratio = 0, second_ratio = 0;
  long peak_kib = 0;
  double table_mib = 0;
};

void print_times(const char* what, std::vector<double>& seconds, long peak_kib, uint32_t count) {
  const double t = median(seconds);
  std::printf("  %-18s %8.3f s %10.0f msg/s", what, t, double(count) / t);
  if (peak_kib > 0) std::printf("  peak %8.1f MiB", double(peak_kib) / 1024.0);
  std::printf("\n");
}

void print_ratio(const char* what, std::vector<double>& ratios, double target) {
  const double m = median(ratios);
  std::printf("  %-40s %.2fx (pairs %.2f..%.2f, target <= %.2fx)\n", what, m, ratios.front(),
              ratios.back(), target);
}

// Benchmarks one area size. Returns true when every run succeeded.
bool bench_area(const std::string& dir, uint32_t count, int repeats, AreaFigures* fig) {
  const std::string pristine = dir + "/link_" + std::to_string(count);
  const std::string work = dir + "/work_" + std::to_string(count);
  const std::string floor = dir + "/floor_" + std::to_string(count);
  if (!area_ready(pristine, count) && (!generate_area(pristine, count) || !area_ready(pristine, count))) {
    std::fprintf(stderr, "link_bench: cannot prepare %s\n", pristine.c_str());
    return false;
  }
  AreaRuns runs;
  for (int i = 0; i < repeats; ++i) {
    if (!copy_area(pristine, work) || !copy_area(pristine, floor)) {
      std::fprintf(stderr, "link_bench: cannot copy %s\n", pristine.c_str());
      return false;
    }
    const Timing f = run_kestran(work);
    const Timing fw = run_scan(Scan::kReadWriteLoop, floor);
    const Timing s = run_kestran(work);
    const Timing sr = run_scan(Scan::kReadLoop, work);
    const Timing l = run_scan(Scan::kLayer, work);
    if (!f.ok || !fw.ok || !s.ok || !sr.ok || !l.ok) {
      std::fprintf(stderr, "link_bench: a run on %s failed\n", work.c_str());
      return false;
    }
    runs.first.push_back(f.seconds);
    runs.write_loop.push_back(fw.seconds);
    runs.second.push_back(s.seconds);
    runs.read_loop.push_back(sr.seconds);
    runs.scan.push_back(l.seconds);
    runs.first_ratio.push_back(f.seconds / fw.seconds);
    runs.second_ratio.push_back(s.seconds / sr.seconds);
    runs.first_peak = std::max(runs.first_peak, f.peak_kib);
    runs.second_peak = std::max(runs.second_peak, s.peak_kib);
    runs.scan_peak = std::max(runs.scan_peak, l.peak_kib);
  }
  const double table_mib = double(count + 1) * sizeof(LinkEntry) / (1024.0 * 1024.0);
  std::printf("%s: %u messages, %.0f MiB data, median of %d paired runs\n", work.c_str(), count,
              file_mib(pristine + ".sqd"), repeats);
  print_times("first run", runs.first, runs.first_peak, count);
  print_times("read-and-write loop", runs.write_loop, 0, count);
  print_times("second run", runs.second, runs.second_peak, count);
  print_times("read loop", runs.read_loop, 0, count);
  print_times("layer scan", runs.scan, runs.scan_peak, count);
  print_ratio("second run / read loop:", runs.second_ratio, 1.1);
  print_ratio("first run / read-and-write loop:", runs.first_ratio, 1.5);
  const long peak = std::max(runs.first_peak, runs.second_peak);
  std::printf("  link table %.1f MiB; peak %.1f MiB = %.3fx the table, %.1f MiB above it\n", table_mib,
              double(peak) / 1024.0, double(peak) / 1024.0 / table_mib, double(peak) / 1024.0 - table_mib);
  std::fflush(stdout);
  fig->count = count;
  fig->first = median(runs.first);
  fig->second = median(runs.second);
  fig->first_ratio = median(runs.first_ratio);
  fig->second_ratio = median(runs.second_ratio);
  fig->peak_kib = peak;
  fig->table_mib = table_mib;
  return true;
}

// Per-message time and memory of every size, against the smallest.
void print_linearity(const std::vector<AreaFigures>& figs) {
  if (figs.size() < 2) return;
  const AreaFigures& base = figs.front();
  std::printf("per message (median runs), relative to %u messages:\n", base.count);
  std::printf("  %9s %14s %14s %14s\n", "messages", "first run", "second run", "peak memory");
  for (const AreaFigures& f : figs) {
    const double fn = f.first / f.count * 1e9, sn = f.second / f.count * 1e9;
    const double pk = double(f.peak_kib) * 1024.0 / f.count;
    std::printf("  %9u %7.0f ns %4.2fx %7.0f ns %4.2fx %7.0f B %4.2fx\n", f.count, fn,
                fn / (base.first / base.count * 1e9), sn, sn / (base.second / base.count * 1e9), pk,
                pk / (double(base.peak_kib) * 1024.0 / base.count));
  }
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args;
  if (!parse_bench_args(argc, argv, "link_bench", 3, {10000, 100000, 200000, 1000000}, &args)) return 2;
  std::vector<AreaFigures> figs;
  for (uint32_t count : args.counts) {
    AreaFigures f;
    if (!bench_area(args.dir, count, args.repeats, &f)) return 1;
    figs.push_back(f);
  }
  print_linearity(figs);
  return 0;
}
