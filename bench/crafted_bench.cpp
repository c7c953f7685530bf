// Crafted-MSGID benchmark: whole runs of kestran on a generated area in which
// one poster gave 2,000 messages MSGIDs crafted to share one value of the
// fixed key hash of earlier builds (crafted_keys.h), beside the same area
// with its plain MSGIDs, Squish and JAM.
//
//   crafted_bench DIR [-r REPEATS] [-k KESTRAN]... [-s] [COUNT]
//
// The pristine areas DIR/link_COUNT and DIR/jam_COUNT (the generated areas of
// link_bench, default 70000 messages) are made on first use, and from them
// DIR/crafted_COUNT and DIR/jamcrafted_COUNT: the first 1,000 and the last
// 1,000 messages (of JAM, live messages) take crafted MSGIDs instead, and
// every REPLY that named an old value names the crafted one, so that both
// areas have the same threads. Each of REPEATS rounds (default 3) runs,
// for each kestran (the build's own, then each -k in turn) and each area, a
// first run on a fresh copy and a second run that finds nothing to change,
// each in a child process of its own. Printed: the median times, crafted
// over plain, and whether every kestran left the same files as the first.
//
// With -s only second runs of the plain areas: each is linked once, on a
// copy, by the first kestran, and then every kestran's second run runs on
// it in turn (in the reverse order every other round), REPEATS times;
// printed are the medians of wall time and of processor time (user and
// system), the closest comparison of builds on plain areas.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "msgbase/jam_links.h"
#include "crafted_keys.h"
#include "tools/area_generator.h"
#include "tools/area_writer.h"
#include "tools/jam_generator.h"
#include "tools/jam_writer.h"

namespace {

constexpr uint32_t kDefaultCount = 70000;
constexpr std::size_t kCraftedCount = 2000;
// The crafted messages come in two bursts of 1,000 messages in a row: at
// the start of the area and at its end. By the time the late burst is
// scanned, the early one's values have left the window of recent values, so
// under the fixed hash every comparison with one of them read its message
// again.
constexpr std::size_t kBurst = kCraftedCount / 2;
// Bytes 8..11 of a JAM header file: the change counter, raised once for
// each hold that wrote, and holds end by time as well as by count.
constexpr std::size_t kJamModCounterAt = 8;
constexpr std::size_t kJamModCounterSize = 4;
// What the crafted values aim at under the fixed hash; any value serves.
constexpr uint64_t kTarget = 0x5eed5eed00c0ffeeULL;
// A crafted MSGID's address; the Squish value keeps the space after the colon.
const char kJamPrefix[] = "2:5020/999 ";
const char kSquishPrefix[] = " 2:5020/999 ";

// Where the value of the control field "NAME:" lies in `control`: from after
// the colon to the next 0x01 or NUL. Returns false when there is no such field.
bool field_span(const std::string& control, const char* name, std::size_t* from, std::size_t* to) {
  const std::string field = std::string("\x01") + name;
  const std::size_t at = control.find(field);
  if (at == std::string::npos) return false;
  *from = at + field.size();
  *to = control.find_first_of(std::string("\x01\0", 2), *from);
  if (*to == std::string::npos) *to = control.size();
  return true;
}

// Replaces `value` by its crafted value when `crafted` maps it.
void remap(std::string& value, const std::map<std::string, std::string>& crafted) {
  const auto it = crafted.find(value);
  if (it != crafted.end()) value = it->second;
}

// The same for the value of the control field "NAME:" in `control`.
void remap_field(std::string& control, const char* name, const std::map<std::string, std::string>& crafted) {
  std::size_t from = 0, to = 0;
  if (!field_span(control, name, &from, &to)) return;
  std::string value = control.substr(from, to - from);
  remap(value, crafted);
  control.replace(from, to - from, value);
}

// The old MSGID values of the chosen messages, each mapped to a crafted one.
std::map<std::string, std::string> crafted_map(const std::vector<std::string>& chosen, const char* prefix) {
  const std::vector<std::string> keys = crafted_keys(prefix, chosen.size(), kTarget);
  std::map<std::string, std::string> m;
  for (std::size_t i = 0; i < chosen.size(); ++i) m.emplace(chosen[i], keys[i]);
  return m;
}

// Whether the `i`-th of `n` messages (or live records) is one of the crafted
// bursts: the first kBurst and the last kBurst.
bool in_burst(std::size_t i, std::size_t n) { return i < kBurst || (n >= kBurst && i >= n - kBurst); }

bool write_crafted_squish(const std::string& path, uint32_t count) {
  GeneratorSettings s;
  s.count = count;
  std::vector<AreaMessage> messages = generate_messages(s);
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    std::size_t from = 0, to = 0;
    if (in_burst(i, messages.size()) && field_span(messages[i].control, "MSGID:", &from, &to)) {
      chosen.push_back(messages[i].control.substr(from, to - from));
    }
  }
  const std::map<std::string, std::string> crafted = crafted_map(chosen, kSquishPrefix);
  for (AreaMessage& m : messages) {
    remap_field(m.control, "MSGID:", crafted);
    remap_field(m.control, "REPLY:", crafted);
  }
  std::string err;
  if (write_area(path, messages, &err, ExistingArea::kReplace)) return true;
  std::fprintf(stderr, "crafted_bench: %s\n", err.c_str());
  return false;
}

bool write_crafted_jam(const std::string& path, uint32_t count) {
  GeneratorSettings s;
  s.count = count;
  JamGeneratedArea a = generate_jam_area(s, JamGeneratorSettings{});
  std::vector<std::string> msgids;  // of the live messages, in order
  for (const JamAreaMessage& m : a.messages) {
    if (m.state == JamMessageState::kLive || m.state == JamMessageState::kMoved) {
      msgids.push_back(jam_subfield(m, uint16_t(kJamMsgidSubfield)));
    }
  }
  std::vector<std::string> chosen;
  for (std::size_t i = 0; i < msgids.size(); ++i) {
    if (in_burst(i, msgids.size()) && !msgids[i].empty()) chosen.push_back(msgids[i]);
  }
  const std::map<std::string, std::string> crafted = crafted_map(chosen, kJamPrefix);
  for (JamAreaMessage& m : a.messages) {
    for (JamSubfieldValue& f : m.subfields) {
      if (f.id == kJamMsgidSubfield || f.id == kJamReplySubfield) remap(f.data, crafted);
    }
  }
  std::string err;
  if (write_jam_area(path, a.messages, a.settings, &err, ExistingArea::kReplace)) return true;
  std::fprintf(stderr, "crafted_bench: %s\n", err.c_str());
  return false;
}

// The whole contents of a file; empty when it cannot be read.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One area of the benchmark and its figures, per kestran.
struct BenchedArea {
  std::string name;      // what the table calls it
  std::string pristine;  // the area copied before each first run
  bool jam = false;
  std::vector<std::vector<double>> first, second;  // seconds, [kestran][round]
  std::vector<std::string> linked;                 // the file a first run wrote, per kestran
};

// Writes the file at `path` out to the disk. Returns true on success.
bool flush_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  return close(fd) == 0 && ok;
}

// A first and a second run of `kestran` on a fresh copy of `a` at `work`;
// what the first run wrote is on the disk before the second begins, so that
// no write-back runs beside it. Returns false when either failed.
bool run_pair(const std::string& kestran, BenchedArea& a, std::size_t k, const std::string& work) {
  double first = 0, second = 0;
  long peak = 0;
  const std::string linked = work + (a.jam ? ".jhr" : ".sqd");
  if (!copy_area(a.pristine, work) || !run_kestran_on(kestran, work, &first, &peak) || !flush_file(linked)) {
    return false;
  }
  a.linked[k] = file_bytes(linked);
  if (a.jam && a.linked[k].size() >= kJamModCounterAt + kJamModCounterSize) {
    a.linked[k].replace(kJamModCounterAt, kJamModCounterSize, kJamModCounterSize, '\0');
  }
  if (!run_kestran_on(kestran, work, &second, &peak)) return false;
  a.first[k].push_back(first);
  a.second[k].push_back(second);
  return true;
}

// The -s benchmark on the plain areas of `areas`. Returns false when a run failed.
bool second_runs_only(const std::vector<std::string>& kestrans, const std::vector<BenchedArea>& areas,
                      const std::string& work, int repeats) {
  std::printf("second runs of every kestran in turn on one linked copy, median of %d\n", repeats);
  for (std::size_t i = 0; i < areas.size(); i += 2) {
    const BenchedArea& a = areas[i];
    double seconds = 0, cpu = 0;
    long peak = 0;
    if (!copy_area(a.pristine, work) || !run_kestran_on(kestrans[0], work, &seconds, &peak) ||
        !flush_file(work + (a.jam ? ".jhr" : ".sqd"))) {
      return false;
    }
    std::vector<std::vector<double>> wall(kestrans.size()), processor(kestrans.size());
    for (int r = 0; r < repeats; ++r) {
      for (std::size_t o = 0; o < kestrans.size(); ++o) {
        const std::size_t k = r % 2 ? kestrans.size() - 1 - o : o;
        if (!run_kestran_on(kestrans[k], work, &seconds, &peak, &cpu)) return false;
        wall[k].push_back(seconds);
        processor[k].push_back(cpu);
      }
    }
    for (std::size_t k = 0; k < kestrans.size(); ++k) {
      std::printf("  %-12s %8.4f s wall %8.4f s processor  %s\n", a.name.c_str(), median(wall[k]),
                  median(processor[k]), kestrans[k].c_str());
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> kestrans = {KESTRAN_BIN};
  std::vector<char*> rest;
  bool seconds_only = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
      kestrans.push_back(argv[++i]);
    } else if (std::strcmp(argv[i], "-s") == 0) {
      seconds_only = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  BenchArgs args;
  if (!parse_bench_args(int(rest.size()), rest.data(), "crafted_bench [-k KESTRAN]... [-s]", 3, {kDefaultCount}, &args))
    return 2;
  const uint32_t count = args.counts.front();
  const std::string n = std::to_string(count);
  std::vector<BenchedArea> areas(4);
  const char* const names[] = {"Squish plain", "Squish crafted", "JAM plain", "JAM crafted"};
  const char* const files[] = {"/link_", "/crafted_", "/jam_", "/jamcrafted_"};
  for (std::size_t i = 0; i < areas.size(); ++i) {
    BenchedArea& a = areas[i];
    a.name = names[i];
    a.pristine = args.dir + files[i] + n;
    a.jam = i >= 2;
    if (!area_ready(a.pristine, count, a.jam)) {
      bool made;
      if (i % 2 == 0) {
        made = generate_area(a.pristine, count, a.jam);
      } else {
        std::fprintf(stderr, "generating %s...\n", a.pristine.c_str());
        made = a.jam ? write_crafted_jam(a.pristine, count) : write_crafted_squish(a.pristine, count);
      }
      if (!made || !area_ready(a.pristine, count, a.jam)) {
        std::fprintf(stderr, "crafted_bench: cannot prepare %s\n", a.pristine.c_str());
        return 1;
      }
    }
    a.first.resize(kestrans.size());
    a.second.resize(kestrans.size());
    a.linked.resize(kestrans.size());
  }
  const std::string work = args.dir + "/cwork_" + n;
  if (seconds_only) {
    if (second_runs_only(kestrans, areas, work, args.repeats)) return 0;
    std::fprintf(stderr, "crafted_bench: a run on %s failed\n", work.c_str());
    return 1;
  }
  for (int r = 0; r < args.repeats; ++r) {
    for (std::size_t k = 0; k < kestrans.size(); ++k) {
      for (BenchedArea& a : areas) {
        if (!run_pair(kestrans[k], a, k, work)) {
          std::fprintf(stderr, "crafted_bench: %s failed on %s\n", kestrans[k].c_str(), a.pristine.c_str());
          return 1;
        }
      }
    }
  }
  std::printf("%u messages, %zu crafted MSGIDs, median of %d rounds\n", count, kCraftedCount, args.repeats);
  for (std::size_t k = 0; k < kestrans.size(); ++k) {
    std::printf("%s\n  %-22s %10s %10s\n", kestrans[k].c_str(), "", "first run", "second run");
    for (BenchedArea& a : areas) {
      std::printf("  %-22s %8.3f s %8.3f s\n", a.name.c_str(), median(a.first[k]), median(a.second[k]));
    }
    for (std::size_t i = 0; i + 1 < areas.size(); i += 2) {
      std::printf("  %-6s crafted / plain %5.1fx %9.1fx\n", areas[i].jam ? "JAM" : "Squish",
                  median(areas[i + 1].first[k]) / median(areas[i].first[k]),
                  median(areas[i + 1].second[k]) / median(areas[i].second[k]));
    }
  }
  for (const BenchedArea& a : areas) {
    for (std::size_t k = 1; k < kestrans.size(); ++k) {
      std::printf("%s: %s\n", a.name.c_str(),
                  a.linked[k] == a.linked[0] ? "the same linked file from every kestran" : "LINKED FILES DIFFER");
    }
  }
  return 0;
}
