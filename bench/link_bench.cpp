// Whole-run benchmark: runs build/kestran on generated areas (60 % of the
// messages are replies), Squish and JAM, twice: a first run that links most
// headers and a second run that finds nothing to change, each paired with
// the C floor it is measured against (floor_loop.h), and prints the ratios,
// peak memory against 100 bytes a message, and per-message figures.
//
//   link_bench DIR [-r REPEATS] [-f squish|jam|both] [-k KESTRAN] [-R] [COUNT...]
//
// Pristine areas DIR/link_COUNT (Squish) and DIR/jam_COUNT (JAM, with the
// deleted, purged and moved messages and reader-made links of sqtool gen
// --jam's defaults) are generated on first use (default counts 200000 and
// 1000000). Each of REPEATS paired runs (default 3) copies the pristine area
// to DIR/work_COUNT and DIR/floor_COUNT before any timing, then runs, each in
// a child process of its own:
//   the first run on work; the write floor on floor, with the writes that
//   the first run made (found by comparing work with the pristine area
//   outside the timing), through a mapping and through 1 MiB reads;
//   the second run on work; the read floor and the table floor on work, both
//   ways.
// KESTRAN (default: the one built beside this program) is the binary timed,
// so that two builds can be measured against the same floors.
// -R adds to each pair two runs of kestran --relink, on DIR/relink_COUNT:
// one on a copy of the area as the first run linked it, with every link
// value in its headers raised by kPackShift (as a renumbering pack leaves
// an area: each link names another message, or none), and one on a fresh
// copy of the pristine area (the first run's work, done by a relink).
// A floor's time is the faster of its two ways. A ratio is kestran's time
// over its floor's within one pair; the median over the pairs is shown,
// with the lowest and highest.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "floor_loop.h"

namespace {

// Goals: second run / read floor, second run / table floor, first run /
// write floor, and memory.
constexpr double kSecondGoal = 2.0;
constexpr double kSecondTableGoal = 1.3;
constexpr double kFirstGoal = 1.3;
constexpr double kBytesPerMessage = 100;
constexpr double kMemoryAllowanceMib = 8;

// Wall time and peak resident size of one child process.
struct Timing {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// What a renumbering pack does to a linked area, as -R simulates it: every
// nonzero link value of every header grows by this much.
constexpr uint32_t kPackShift = 1000;

// The kestran binary timed.
const char* kestran_bin = KESTRAN_BIN;

// Runs kestran on `area` (with --relink first when `relink`) with its output sent to /dev/null.
Timing run_kestran(const std::string& area, bool relink = false) {
  Timing t;
  t.ok = run_kestran_on(kestran_bin, area, &t.seconds, &t.peak_kib, nullptr, relink ? "--relink" : nullptr);
  return t;
}

// Runs a floor in a child process: the read floor of `area` (with its table
// for kFloorTable), or its write floor with `writes` when that is not null.
// The faster of the two ways.
Timing run_floor(const std::string& area, bool jam, const std::vector<FloorWrite>* writes,
                 FloorKeys keys = kFloorHashOnly) {
  Timing best;
  for (const FloorReads how : {kFloorMapping, kFloorReads}) {
    Timing t;
    std::fflush(nullptr);
    const double start = now_seconds();
    pid_t pid = fork();
    if (pid < 0) return t;
    if (pid == 0) {
      FloorTotals totals;
      int rc;
      if (writes) {
        rc = write_floor(area.c_str(), jam ? 1 : 0, how, writes->data(), writes->size(), &totals);
      } else {
        rc = jam ? jam_read_floor(area.c_str(), how, keys, &totals) : squish_read_floor(area.c_str(), how, keys, &totals);
      }
      _exit(rc == 0 ? 0 : 1);
    }
    t.ok = wait_child(pid, start, &t.seconds, &t.peak_kib);
    if (!t.ok) return t;
    if (!best.ok || t.seconds < best.seconds) best = t;
  }
  return best;
}

// Offsets in a header file of `size` bytes of the link fields of each header that the index (`index_size`
// bytes at `index`) names: JAM bytes 24..35, Squish bytes 174..217 of the message header.
std::vector<uint64_t> link_offsets(const unsigned char* index, std::size_t index_size, std::size_t size, bool jam) {
  std::vector<uint64_t> at;
  const std::size_t record = jam ? 8 : 12;
  for (std::size_t r = 0; r + record <= index_size; r += record) {
    const uint32_t header = le32(index + r + (jam ? 4 : 0));
    const uint64_t links = jam ? uint64_t(header) + 24 : uint64_t(header) + 28 + 174;
    if ((jam ? header == 0xFFFFFFFFu : header == 0) || links + 40 > size) continue;
    at.push_back(links);
  }
  return at;
}

// Raises every nonzero link value of the area at `path` by kPackShift, as a
// renumbering pack that copied the headers' links leaves them. Returns false
// when the files cannot be had.
bool shift_links(const std::string& path, bool jam) {
  const std::string headers = path + (jam ? ".jhr" : ".sqd");
  const Mapped index(path + (jam ? ".jdx" : ".sqi"));
  const int fd = open(headers.c_str(), O_RDWR);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !index.bytes) {
    if (fd >= 0) close(fd);
    return false;
  }
  void* p = mmap(nullptr, std::size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return false;
  unsigned char* bytes = static_cast<unsigned char*>(p);
  // Squish: the reply-to and the first nine slots; the tenth may hold an own unique id.
  const int words = jam ? 3 : 10;
  for (const uint64_t at : link_offsets(index.bytes, index.size, std::size_t(st.st_size), jam)) {
    for (int w = 0; w < words; ++w) {
      unsigned char* v = bytes + at + 4 * std::size_t(w);
      const uint32_t value = le32(v);
      if (value == 0) continue;
      const uint32_t shifted = value + kPackShift;
      for (int b = 0; b < 4; ++b) v[b] = uint8_t(shifted >> (8 * b));
    }
  }
  const bool synced = msync(p, std::size_t(st.st_size), MS_SYNC) == 0;
  munmap(p, std::size_t(st.st_size));
  return synced;
}

// The runs of one area, one value per paired run.
struct AreaRuns {
  std::vector<double> first, second, read_floor, table_floor, write_floor;  // seconds
  std::vector<double> first_ratio, second_ratio, second_table_ratio;        // kestran / its floor
  std::vector<double> relink_packed, relink_fresh;                          // -R: seconds
  std::vector<double> relink_packed_ratio, relink_fresh_ratio;              // -R: over the first run
  long first_peak = 0, second_peak = 0, relink_peak = 0;                    // highest KiB seen
  std::size_t writes = 0, relink_writes = 0;
};

// The -R runs of one pair: a relink of the linked area `work` after a
// simulated pack, and of a fresh copy of `pristine`, each on `relinked`.
bool relink_runs(const std::string& pristine, const std::string& work, const std::string& relinked, bool jam,
                 double first, AreaRuns* runs) {
  if (!copy_area(work, relinked) || !shift_links(relinked, jam) || !copy_area(relinked, relinked + "_packed")) {
    std::fprintf(stderr, "link_bench: cannot make the packed area %s\n", relinked.c_str());
    return false;
  }
  const Timing packed = run_kestran(relinked, true);
  std::vector<FloorWrite> writes;
  if (!packed.ok || !writes_made(relinked + "_packed", relinked, jam, &writes) || !copy_area(pristine, relinked)) {
    std::fprintf(stderr, "link_bench: the relink of %s failed\n", relinked.c_str());
    return false;
  }
  const Timing fresh = run_kestran(relinked, true);
  if (!fresh.ok) return false;
  runs->relink_writes = writes.size();
  runs->relink_packed.push_back(packed.seconds);
  runs->relink_fresh.push_back(fresh.seconds);
  runs->relink_packed_ratio.push_back(packed.seconds / first);
  runs->relink_fresh_ratio.push_back(fresh.seconds / first);
  runs->relink_peak = std::max({runs->relink_peak, packed.peak_kib, fresh.peak_kib});
  return true;
}

// Figures of one area for the closing tables.
struct AreaFigures {
  bool jam = false;
  uint32_t count = 0;
  double first = 0, second = 0;  // median seconds
  double first_ratio = 0, second_ratio = 0, second_table_ratio = 0;
  long peak_kib = 0;
};

void print_times(const char* what, std::vector<double>& seconds, long peak_kib, uint32_t count) {
  const double t = median(seconds);
  std::printf("  %-18s %8.3f s %10.0f msg/s", what, t, double(count) / t);
  if (peak_kib > 0) std::printf("  peak %8.1f MiB", double(peak_kib) / 1024.0);
  std::printf("\n");
}

// A target of 0 is no goal.
void print_ratio(const char* what, std::vector<double>& ratios, double target) {
  const double m = median(ratios);
  std::printf("  %-32s %.2fx (pairs %.2f..%.2f", what, m, ratios.front(), ratios.back());
  if (target > 0) std::printf(", goal <= %.2fx", target);
  std::printf(")\n");
}

// Benchmarks one area (with the -R runs when `relink`). Returns true when every run succeeded.
bool bench_area(const std::string& dir, uint32_t count, bool jam, int repeats, bool relink, AreaFigures* fig) {
  const std::string n = std::to_string(count);
  const std::string pristine = dir + (jam ? "/jam_" : "/link_") + n;
  const std::string work = dir + "/work_" + n, floor = dir + "/floor_" + n;
  if (!area_ready(pristine, count, jam) &&
      (!generate_area(pristine, count, jam) || !area_ready(pristine, count, jam))) {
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
    std::vector<FloorWrite> writes;
    if (!f.ok || !writes_made(pristine, work, jam, &writes)) {
      std::fprintf(stderr, "link_bench: the first run on %s failed\n", work.c_str());
      return false;
    }
    const Timing fw = run_floor(floor, jam, &writes);
    const Timing s = run_kestran(work);
    const Timing sr = run_floor(work, jam, nullptr);
    const Timing st = run_floor(work, jam, nullptr, kFloorTable);
    if (!fw.ok || !s.ok || !sr.ok || !st.ok) {
      std::fprintf(stderr, "link_bench: a run on %s failed\n", work.c_str());
      return false;
    }
    runs.writes = writes.size();
    runs.first.push_back(f.seconds);
    runs.write_floor.push_back(fw.seconds);
    runs.second.push_back(s.seconds);
    runs.read_floor.push_back(sr.seconds);
    runs.table_floor.push_back(st.seconds);
    runs.first_ratio.push_back(f.seconds / fw.seconds);
    runs.second_ratio.push_back(s.seconds / sr.seconds);
    runs.second_table_ratio.push_back(s.seconds / st.seconds);
    runs.first_peak = std::max(runs.first_peak, f.peak_kib);
    runs.second_peak = std::max(runs.second_peak, s.peak_kib);
    if (relink && !relink_runs(pristine, work, dir + "/relink_" + n, jam, f.seconds, &runs)) return false;
  }
  std::printf("%s (%s): %u %s, %.0f MiB of headers, %zu headers written by a first run, median of %d pairs\n",
              work.c_str(), jam ? "JAM" : "Squish", count, jam ? "records" : "messages",
              file_mib(pristine + (jam ? ".jhr" : ".sqd")), runs.writes, repeats);
  print_times("first run", runs.first, runs.first_peak, count);
  print_times("write floor", runs.write_floor, 0, count);
  print_times("second run", runs.second, runs.second_peak, count);
  print_times("read floor", runs.read_floor, 0, count);
  print_times("table floor", runs.table_floor, 0, count);
  print_ratio("second run / read floor:", runs.second_ratio, kSecondGoal);
  print_ratio("second run / table floor:", runs.second_table_ratio, kSecondTableGoal);
  print_ratio("first run / write floor:", runs.first_ratio, kFirstGoal);
  if (relink) {
    std::printf("  relink after a pack: %zu headers written\n", runs.relink_writes);
    print_times("relink, packed", runs.relink_packed, runs.relink_peak, count);
    print_times("relink, fresh", runs.relink_fresh, 0, count);
    print_ratio("relink packed / first run:", runs.relink_packed_ratio, 0);
    print_ratio("relink fresh / first run:", runs.relink_fresh_ratio, 0);
  }
  const long peak = std::max(runs.first_peak, runs.second_peak);
  const double limit_mib = kBytesPerMessage * count / (1024.0 * 1024.0) + kMemoryAllowanceMib;
  std::printf("  peak memory %.1f MiB = %.1f bytes a message (goal <= %.1f MiB: %.0f bytes a message + %.0f MiB)\n",
              double(peak) / 1024.0, double(peak) * 1024.0 / count, limit_mib, kBytesPerMessage,
              kMemoryAllowanceMib);
  std::fflush(stdout);
  fig->jam = jam;
  fig->count = count;
  fig->first = median(runs.first);
  fig->second = median(runs.second);
  fig->first_ratio = median(runs.first_ratio);
  fig->second_ratio = median(runs.second_ratio);
  fig->second_table_ratio = median(runs.second_table_ratio);
  fig->peak_kib = peak;
  return true;
}

// Each JAM area's runs beside the Squish area of the same count.
void print_formats(const std::vector<AreaFigures>& figs) {
  bool header = false;
  for (const AreaFigures& j : figs) {
    if (!j.jam) continue;
    for (const AreaFigures& s : figs) {
      if (s.jam || s.count != j.count) continue;
      if (!header) {
        std::printf("JAM against Squish (median runs):\n  %9s %22s %22s %22s\n", "messages", "first run",
                    "second run", "peak memory");
        header = true;
      }
      std::printf("  %9u %7.3f s / %7.3f s %7.3f s / %7.3f s %6.1f / %6.1f MiB\n", j.count, j.first, s.first,
                  j.second, s.second, j.peak_kib / 1024.0, s.peak_kib / 1024.0);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool squish = true, jam = true, relink = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      kestran_bin = argv[++i];
    } else if (std::strcmp(argv[i], "-R") == 0) {
      relink = true;
    } else if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
      const std::string which = argv[++i];
      squish = which != "jam";
      jam = which != "squish";
    } else {
      rest.push_back(argv[i]);
    }
  }
  BenchArgs args;
  if (!parse_bench_args(int(rest.size()), rest.data(), "link_bench [-f squish|jam|both] [-k KESTRAN] [-R]", 3, {200000, 1000000},
                        &args))
    return 2;
  std::vector<AreaFigures> figs;
  for (uint32_t count : args.counts) {
    for (const bool as_jam : {false, true}) {
      if ((as_jam && !jam) || (!as_jam && !squish)) continue;
      AreaFigures f;
      if (!bench_area(args.dir, count, as_jam, args.repeats, relink, &f)) return 1;
      figs.push_back(f);
    }
  }
  print_formats(figs);
  return 0;
}
