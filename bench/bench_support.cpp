/*
 * Gives the benchmarks their common steps: prepare an area, run a program on a copy of it in a
 * child process, and measure or compare the outcome. A caller parses its arguments, generates an
 * area when area_ready rejects it, copies it with copy_area and times a run with run_kestran_on,
 * which leaves the waiting to wait_child. start_until_write and finish_kestran split such a run in
 * two, handing over the pid and the pipe's read end, so a successful start needs its finish.
 * writes_made works on the files alone, comparing them before and after linking.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "msgbase/msgbase.h"
#include "tools/area_generator.h"
#include "tools/area_writer.h"
#include "tools/jam_generator.h"
#include "tools/jam_writer.h"

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double now_micros() { return now_seconds() * 1e6; }

void pause_micros(long micros) {
  struct timespec ts = {micros / 1000000, (micros % 1000000) * 1000};
  // nanosleep stores the time still left in ts when a signal cuts it short, so the next call
  // sleeps only the rest. 1500000 microseconds start as 1 s and 500000000 ns.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

// Zeroing the record first leaves l_start at 0, which with SEEK_SET and length 1 means byte 0
// alone.
int lock_byte0(int fd, int cmd, short type, struct flock* fl) {
  *fl = {};
  fl->l_type = type;
  fl->l_whence = SEEK_SET;
  fl->l_len = 1;
  return fcntl(fd, cmd, fl);
}

int lock_byte0(int fd, int cmd, short type) {
  struct flock fl;
  return lock_byte0(fd, cmd, type, &fl);
}

bool stopped(int stop) {
  char c;
  // End of file reads as 0, while an empty pipe whose write end is still open gives -1 on a
  // non-blocking descriptor.
  return read(stop, &c, 1) >= 0;
}

pid_t start_until_write(const std::string& kestran, const std::string& work, const std::vector<int>& close_in_child,
                        const std::vector<std::pair<std::string, std::string>>& env, int* progress) {
  int out[2];
  if (pipe(out) != 0) return -1;
  // Empties the stdio buffers so that the child does not inherit a copy of pending output.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    for (const int fd : close_in_child) close(fd);
    close(out[0]);
    dup2(out[1], 1);
    dup2(null, 2);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execl(kestran.c_str(), "kestran", work.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; the non-zero status makes finish_kestran return false.
    _exit(127);
  }
  // The parent must drop its own write end, or read would never report end of file after the child
  // exits.
  close(out[1]);
  std::string seen;
  char buf[4096];
  ssize_t got;
  // The text is gathered in seen because the marker may be split between two reads, such as "Wri"
  // and "te\r". A child that ends early stops the loop too; its pid is still returned and
  // finish_kestran gives the verdict.
  while (seen.find("Write\r") == std::string::npos && (got = read(out[0], buf, sizeof buf)) > 0) {
    seen.append(buf, std::size_t(got));
  }
  *progress = out[0];
  return pid;
}

bool finish_kestran(pid_t pid, int progress) {
  char buf[4096];
  // Draining comes before waitpid because a child blocked on a full pipe would never exit.
  while (read(progress, buf, sizeof buf) > 0) {
  }
  close(progress);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double file_mib(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? double(st.st_size) / (1024.0 * 1024.0) : 0;
}

bool area_ready(const std::string& path, uint32_t count, bool jam) {
  const ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) return false;
  AreaHandle* area = area_open(path.c_str(), kAreaOpenWord0, jam ? kJamAreaType : kSquishAreaType);
  const bool ok = area && message_count(area) == int32_t(count);
  if (area) area_close(area);
  api_close();
  return ok;
}

bool generate_area(const std::string& path, uint32_t count, bool jam) {
  std::fprintf(stderr, "generating %s (%u %s)...\n", path.c_str(), count, jam ? "JAM records" : "messages");
  double start = now_seconds();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  // Generation happens in the child, so the memory it takes is gone when the child exits and does
  // not stay with the benchmark.
  if (pid == 0) {
    GeneratorSettings s;
    s.count = count;
    std::string err;
    bool ok;
    if (jam) {
      const JamGeneratedArea a = generate_jam_area(s, JamGeneratorSettings{});
      ok = write_jam_area(path, a.messages, a.settings, &err, ExistingArea::kReplace);
    } else {
      ok = write_area(path, generate_messages(s), &err, ExistingArea::kReplace);
    }
    if (!ok) {
      std::fprintf(stderr, "bench: %s\n", err.c_str());
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::fprintf(stderr, "  done in %.1f s\n", now_seconds() - start);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Adds to the totals in t without clearing them, so the caller sets their starting values. A
// negative count skips the loop and gives false.
bool scan_layer(const char* path, ScanTotals* t) {
  const ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) return false;
  AreaHandle* area = area_open(path, kAreaOpenWord0, kSquishAreaType);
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
    // A failed read or close ends the loop through ok, but this message is still closed and
    // counted first.
    if (message_read(msg, &header, 0, 0, nullptr, sizeof ctrl, ctrl) != 0) ok = false;
    if (message_close(msg) != 0) ok = false;
    t->messages++;
    t->checksum += uid + uint8_t(ctrl[0]);
  }
  if (area_close(area) != 0) ok = false;
  return api_close() == 0 && ok;
}

bool parse_bench_args(int argc, char** argv, const char* name, int default_repeats,
                      const std::vector<uint32_t>& default_counts, BenchArgs* args) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [-r REPEATS] [COUNT...]\n", name);
    return false;
  }
  args->dir = argv[1];
  args->repeats = default_repeats;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
      args->repeats = std::atoi(argv[++i]);
    } else {
      args->counts.push_back(uint32_t(std::strtoul(argv[i], nullptr, 10)));
    }
  }
  // atoi gives 0 for text that is not a number; at least one run is needed for a best or median to
  // exist.
  if (args->repeats < 1) args->repeats = 1;
  if (args->counts.empty()) args->counts = default_counts;
  mkdir(args->dir.c_str(), 0755);
  return true;
}

bool wait_child(int pid, double start, double* seconds, long* peak_kib, double* cpu_seconds) {
  int status = 0;
  struct rusage ru;
  // wait4 reaps this one child and returns its own resource usage, so earlier children do not
  // affect the figures. The outputs are also filled in when the child exited with an error.
  if (wait4(pid, &status, 0, &ru) != pid) return false;
  *seconds = now_seconds() - start;
  *peak_kib = ru.ru_maxrss;
  // Seconds and microseconds are summed apart: 1.7 s user and 0.5 s system give 1 + 1200000 * 1e-6
  // = 2.2 s.
  if (cpu_seconds) {
    *cpu_seconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_kestran_on(const std::string& kestran, const std::string& area, double* seconds, long* peak_kib,
                    double* cpu_seconds, const char* option) {
  std::fflush(nullptr);
  // Taken before fork, so the wall time includes creating the process and loading the program.
  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (option) {
      execl(kestran.c_str(), "kestran", option, area.c_str(), static_cast<char*>(nullptr));
    } else {
      execl(kestran.c_str(), "kestran", area.c_str(), static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  return wait_child(pid, start, seconds, peak_kib, cpu_seconds);
}

double median(std::vector<double>& v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // An even count averages the two middle values: 1, 2, 3, 10 gives (2 + 3) / 2 = 2.5.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = in >= 0 ? open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  struct stat st;
  bool ok = in >= 0 && out >= 0 && fstat(in, &st) == 0;
  off_t done = 0;
  while (ok && done < st.st_size) {
    // sendfile may copy less than asked and advances done by what it copied, so the loop goes on
    // from there. A result of 0 before the expected size counts as failure, which also keeps the
    // loop from spinning.
    const ssize_t n = sendfile(out, in, &done, std::size_t(st.st_size - done));
    ok = n > 0;
  }
  ok = ok && fsync(out) == 0;
  if (in >= 0) close(in);
  // close can report a late write error, so its result counts for the output file.
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

bool copy_area(const std::string& from, const std::string& to) {
  static const char* const kSquish[] = {".sqd", ".sqi"};
  static const char* const kJam[] = {".jhr", ".jdx", ".jdt"};
  // The .jhr file alone decides the format; without it the area is taken as Squish, and a missing
  // Squish file then fails in copy_file.
  const bool jam = access((from + ".jhr").c_str(), F_OK) == 0;
  // Files of the other format left at `to` by an earlier copy would make
  // the path name both formats, which kestran refuses to link.
  for (const char* ext : jam ? std::vector<const char*>(std::begin(kSquish), std::end(kSquish))
                             : std::vector<const char*>(std::begin(kJam), std::end(kJam))) {
    if (unlink((to + ext).c_str()) != 0 && errno != ENOENT) return false;
  }
  for (const char* ext : jam ? std::vector<const char*>(std::begin(kJam), std::end(kJam))
                             : std::vector<const char*>(std::begin(kSquish), std::end(kSquish))) {
    if (!copy_file(from + ext, to + ext)) return false;
  }
  return true;
}

Mapped::Mapped(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  struct stat st;
  // An empty file is left unmapped because mmap rejects a length of 0.
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
      bytes = static_cast<const unsigned char*>(p);
      size = std::size_t(st.st_size);
    }
  }
  // The mapping stays valid after its descriptor is closed.
  if (fd >= 0) close(fd);
}

Mapped::~Mapped() {
  if (bytes) munmap(const_cast<unsigned char*>(bytes), size);
}

// Bytes 78 56 34 12 give 0x12345678. Each byte is widened to unsigned before shifting, so a high
// top byte cannot overflow a signed int.
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Squish: bytes 174..213 of each header whose links changed, 174..217 when the tenth field changed.
bool writes_made(const std::string& pristine, const std::string& linked, bool jam, std::vector<FloorWrite>* out) {
  const Mapped before(pristine + (jam ? ".jhr" : ".sqd")), after(linked + (jam ? ".jhr" : ".sqd"));
  const Mapped index(pristine + (jam ? ".jdx" : ".sqi"));
  // Equal sizes let one offset, checked against before, serve for both files.
  if (!before.bytes || !after.bytes || before.size != after.size || !index.bytes) return false;
  const std::size_t record = jam ? 8 : 12;
  for (std::size_t r = 0; r + record <= index.size; r += record) {
    // The header's offset lies at byte 4 of an 8-byte JAM index record and at byte 0 of a 12-byte
    // Squish one.
    const uint32_t at = le32(index.bytes + r + (jam ? 4 : 0));
    FloorWrite w{};
    if (jam) {
      if (at == 0xFFFFFFFFu || uint64_t(at) + 36 > before.size) continue;
      w.offset = uint64_t(at) + 24;
      w.size = 12;
    } else {
      // The sum is made in 64 bits so that a large offset cannot wrap past the check. The 218
      // covers the longest range, 174 + 44: for at = 256 the write starts at 458 and ends before
      // 502.
      if (at == 0 || uint64_t(at) + 28 + 218 > before.size) continue;
      w.offset = uint64_t(at) + 28 + 174;
      const bool tenth = std::memcmp(before.bytes + w.offset + 40, after.bytes + w.offset + 40, 4) != 0;
      w.size = tenth ? 44 : 40;
    }
    // Unchanged headers add nothing; the others are appended to out in index order.
    if (std::memcmp(before.bytes + w.offset, after.bytes + w.offset, w.size) == 0) continue;
    std::memcpy(w.bytes, after.bytes + w.offset, w.size);
    out->push_back(w);
  }
  return true;
}

