// Configuration benchmark: times `sqtool areas` on a tosser configuration
// of COUNT areas spread over included files, as the post-toss step runs it.
//
//   config_bench DIR [-r REPEATS] [COUNT...]
//
// The configuration DIR/config_COUNT/config is written afresh on every
// start (default count 20000): the main file sets variables and defaults and
// includes 40 area files, each of which includes a small nested file. Half
// of the areas are Squish (by the defaults or by -b), the rest Jam,
// passthrough or -nolink, with link addresses, descriptions, continuation
// lines, CR LF line ends and comments as real configurations have them. Each repeat runs sqtool in a child
// process writing its area list to DIR/config_COUNT/areas.bbs; the best of
// REPEATS runs is shown (default 5) with the peak resident size.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int kAreaFiles = 40;

// Writes `text` to `path`. Returns true on success.
bool put_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// One area line number `n` of a realistic mix.
std::string area_line(uint32_t n) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "FIDO.ECHO.%06u", n);
  const std::string path = "[MSGBASE]/" + std::string(tag);
  const std::string links = " 2:5020/" + std::to_string(100 + n % 50) + " 2:5020/" + std::to_string(200 + n % 7);
  switch (n % 6) {
    case 0:
      return "EchoArea " + std::string(tag) + " " + path + " -d \"Echo number " + std::to_string(n) + "\"" + links;
    case 1: return "EchoArea " + std::string(tag) + " " + path + " -$m 500 -p 30 -b Squish" + links + " -def";
    case 2: return "EchoArea " + std::string(tag) + " " + path + " -g A -b Jam" + links;
    case 3: return "EchoArea " + std::string(tag) + " passthrough" + links;
    case 4: return "EchoArea " + std::string(tag) + " " + path + " -nolink" + links + " # not threaded";
    default: return "LocalArea " + std::string(tag) + " " + path + " -b squish \\\n    -d \"Local\"";
  }
}

// Writes the configuration of `count` areas under `dir`. Returns the main file's path, or "" on failure.
std::string write_config(const std::string& dir, uint32_t count) {
  mkdir(dir.c_str(), 0755);
  std::string main = "# generated tosser configuration\nset MSGBASE=/var/spool/fido/msgbase\n"
                     "Address 2:5020/1\nImportLog /var/spool/fido/log/import.log\n"
                     "EchoAreaDefaults -b Squish -dupeCheck move -dupeHistory 14\n";
  const uint32_t per_file = (count + kAreaFiles - 1) / kAreaFiles;
  uint32_t n = 0;
  for (int f = 0; f < kAreaFiles; ++f) {
    const std::string name = dir + "/areas" + std::to_string(f) + ".cfg";
    std::string text = "# areas, part " + std::to_string(f) + "\r\n";
    for (uint32_t i = 0; i < per_file && n < count; ++i, ++n) {
      if (i == per_file / 2) text += "include nested" + std::to_string(f) + ".cfg\r\n";
      text += area_line(n) + "\r\n";
    }
    const std::string nested = "if [OS]==UNIX\nEchoArea NESTED." + std::to_string(f) +
                               " [MSGBASE]/nested" + std::to_string(f) + " -b Squish\nendif\n";
    if (!put_file(name, text) || !put_file(dir + "/nested" + std::to_string(f) + ".cfg", nested)) return "";
    main += "include " + name + "\n";
  }
  const std::string path = dir + "/config";
  return put_file(path, main) ? path : "";
}

// Counts the lines of the file `path`; -1 when it cannot be read.
long count_lines(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return -1;
  long lines = 0;
  for (int c; (c = std::getc(f)) != EOF;) lines += c == '\n';
  std::fclose(f);
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  BenchArgs args;
  if (!parse_bench_args(argc, argv, "config_bench", 5, {20000}, &args)) return 2;
  for (uint32_t count : args.counts) {
    const std::string dir = args.dir + "/config_" + std::to_string(count);
    const std::string config = write_config(dir, count);
    if (config.empty()) {
      std::fprintf(stderr, "config_bench: cannot write the configuration under %s\n", dir.c_str());
      return 1;
    }
    const std::string list = dir + "/areas.bbs";
    double best = 0;
    long best_peak = 0;
    for (int r = 0; r < args.repeats; ++r) {
      std::fflush(nullptr);
      const double start = now_seconds();
      pid_t pid = fork();
      if (pid < 0) return 1;
      if (pid == 0) {
        int out = open(list.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        execl(SQTOOL_BIN, "sqtool", "areas", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      double seconds = 0;
      long peak = 0;
      if (!wait_child(pid, start, &seconds, &peak)) {
        std::fprintf(stderr, "config_bench: sqtool areas failed on %s\n", config.c_str());
        return 1;
      }
      if (r == 0 || seconds < best) {
        best = seconds;
        best_peak = peak;
      }
    }
    std::printf("%u areas in %d included files: %ld listed, best of %d: %.3f s (%.0f areas/s), peak %ld KiB\n",
                count, 2 * kAreaFiles, count_lines(list), args.repeats, best, best > 0 ? count / best : 0.0,
                best_peak);
  }
  return 0;
}
