// Pieces shared by the benchmarks: clock, generated areas, the layer scan.
#ifndef KESTRAN_BENCH_BENCH_SUPPORT_H
#define KESTRAN_BENCH_BENCH_SUPPORT_H

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "floor_loop.h"
#include "scan_loop.h"

// Seconds of the monotonic clock.
double now_seconds();
// Microseconds of the monotonic clock.
double now_micros();
// Sleeps `micros` microseconds, going on after an interrupting signal.
void pause_micros(long micros);
// Runs fcntl `cmd` (F_SETLK, F_SETLKW, F_GETLK) with a lock of `type` on byte 0, length 1, of `fd`; `*fl`
// holds the record afterwards. Returns fcntl's result.
int lock_byte0(int fd, int cmd, short type, struct flock* fl);
// The same without the record.
int lock_byte0(int fd, int cmd, short type);
// Starts `kestran` on the area `work` in a child process, its standard
// output into a pipe and standard error to /dev/null, the descriptors
// `close_in_child` closed and the variables `env` (name, value) set in the
// child; then reads its output until the "Write" progress line is out.
// Returns its pid, with the pipe's read end in `*progress` (to be read to
// its end and closed), or -1.
pid_t start_until_write(const std::string& kestran, const std::string& work, const std::vector<int>& close_in_child,
                        const std::vector<std::pair<std::string, std::string>>& env, int* progress);
// Reads the progress pipe of a kestran that start_until_write started to its
// end, closes it and waits for the process. Returns true when it exited 0.
bool finish_kestran(pid_t pid, int progress);
// True once the non-blocking pipe end `stop` has something to read (its write end was closed).
bool stopped(int stop);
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
// Runs the program `kestran` on the area `area` in a child process (with `option` before the area when it is
// not null), its output sent to /dev/null. Returns true when it exited 0, with its wall time and peak
// resident KiB (and processor time, as wait_child).
bool run_kestran_on(const std::string& kestran, const std::string& area, double* seconds, long* peak_kib,
                    double* cpu_seconds = nullptr, const char* option = nullptr);
// A whole file mapped for reading; empty (bytes null) when it cannot be.
struct Mapped {
  const unsigned char* bytes = nullptr;
  std::size_t size = 0;
  explicit Mapped(const std::string& path);
  ~Mapped();
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
};
// The little-endian 32-bit value at `p`.
uint32_t le32(const unsigned char* p);
// Median of `v` (not empty), which is sorted.
double median(std::vector<double>& v);
// Scans `path` through the layer as KESTRAN's message scan does. Returns true when every message was read.
bool scan_layer(const char* path, ScanTotals* t);
// The writes that turn the pristine area `pristine` into `linked`: for
// Squish, the link bytes of each header whose links changed, as kestran
// writes them; for JAM, bytes 24..35. Returns false when the files cannot be read.
bool writes_made(const std::string& pristine, const std::string& linked, bool jam, std::vector<FloorWrite>* out);

#endif
