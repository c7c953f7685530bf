// Pieces shared by the benchmarks: clock, generated areas, the layer scan.
#ifndef KESTRAN_BENCH_BENCH_SUPPORT_H
#define KESTRAN_BENCH_BENCH_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "scan_loop.h"

// Seconds of the monotonic clock.
double now_seconds();
// Size of a file in MiB; 0 when it cannot be had.
double file_mib(const std::string& path);
// True when the area at `path` (Squish, or JAM with `jam`) opens and holds `count` messages (JAM: records).
bool area_ready(const std::string& path, uint32_t count, bool jam = false);
// Writes a generated area of `count` messages (60 % replies) in a child process, a JAM area of as many
// records with `jam` (sqtool gen --jam's defaults), in place of one of the same format at `path` (one that
// area_ready found wanting). Returns true when written.
bool generate_area(const std::string& path, uint32_t count, bool jam = false);
// Command line of a benchmark: DIR [-r REPEATS] [COUNT...].
struct BenchArgs {
  std::string dir;               // where the generated areas live
  int repeats = 0;               // runs per area; the best is shown
  std::vector<uint32_t> counts;  // area sizes
};

// Parses the command line into `args`, with defaults for what is not given; creates DIR. Returns false (after printing usage for `name`) when DIR is missing.
bool parse_bench_args(int argc, char** argv, const char* name, int default_repeats,
                      const std::vector<uint32_t>& default_counts, BenchArgs* args);
// Waits for child `pid` started at `start` (now_seconds). Returns true when it exited 0, with its wall time and peak resident KiB,
// and its user and system processor time in `*cpu_seconds` when that is not null.
bool wait_child(int pid, double start, double* seconds, long* peak_kib, double* cpu_seconds = nullptr);
// Copies the file `from` to `to` and writes it out to the disk (fsync), so
// that no write-back of the copy runs beside the timed program. Returns true
// on success.
bool copy_file(const std::string& from, const std::string& to);
// Copies the files of the area `from` (Squish or JAM, whichever it has) to the area `to`, after removing the
// files of the other format at `to`. Returns true on success.
bool copy_area(const std::string& from, const std::string& to);
// Runs the program `kestran` on the area `area` in a child process, its output sent to /dev/null. Returns true
// when it exited 0, with its wall time and peak resident KiB (and processor time, as wait_child).
bool run_kestran_on(const std::string& kestran, const std::string& area, double* seconds, long* peak_kib,
                    double* cpu_seconds = nullptr);
// Median of `v` (not empty), which is sorted.
double median(std::vector<double>& v);
// Scans `path` through the layer as KESTRAN's message scan does. Returns true when every message was read.
bool scan_layer(const char* path, ScanTotals* t);

#endif
