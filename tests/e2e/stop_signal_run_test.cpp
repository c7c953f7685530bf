// SIGINT, SIGTERM and SIGHUP sent to the real binary while it links a list
// of three generated areas (Squish, JAM, Squish), at random moments of each
// area's read, matching and write-back. After every signal the run must have
// ended with 128 + the signal and at most one line about the stop, the areas
// before the stopped one must be linked, the stopped one must still read
// with nothing but link bytes changed, the areas after it untouched; and
// one more run must leave every area exactly as a run that was never
// stopped. Then a signal during a lock wait, and a second signal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/lock_holder.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

using std::string;

constexpr int kMessages = 20000;
constexpr int kShards = 4;
constexpr int kTrialsPerShard = 6;
constexpr uint32_t kSeed = 20261224;
constexpr double kLineTimeoutMs = 60000;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
const char* const kPhases[] = {"Read", "Link", "Write"};

// The areas of the list, in order, and whether each is a JAM area.
struct ListedArea {
  const char* name;
  bool jam;
};
constexpr ListedArea kAreas[] = {{"first", false}, {"second", true}, {"third", false}};

std::vector<string> files_of(const ListedArea& a) {
  if (a.jam) return {string(a.name) + ".jhr", string(a.name) + ".jdt", string(a.name) + ".jdx"};
  return {string(a.name) + ".sqd", string(a.name) + ".sqi"};
}

// The bytes of area `a`'s files in `dir`.
std::vector<string> bytes_of(const string& dir, const ListedArea& a) {
  std::vector<string> v;
  for (const string& f : files_of(a)) v.push_back(read_file(dir + "/" + f));
  return v;
}

// "" when area `a` in `dir` holds the same bytes as in `other`, else the
// first difference. The change counter of a JAM area (bytes 8..11 of the
// .jhr) counts the holds of the lock in which headers were written, so it is
// left out: two runs reach the same links in different numbers of holds.
string diff_areas(const string& dir, const string& other, const ListedArea& a) {
  const std::vector<string> got = bytes_of(dir, a), want = bytes_of(other, a);
  const std::vector<string> names = files_of(a);
  for (std::size_t i = 0; i < got.size(); ++i) {
    string g = got[i], w = want[i];
    if (a.jam && i == 0 && g.size() >= 12 && w.size() >= 12) {
      g.replace(8, 4, 4, '\0');
      w.replace(8, 4, 4, '\0');
    }
    const long at = first_difference(g, w);
    if (at >= 0) return names[i] + " differs at byte " + std::to_string(at);
  }
  return "";
}

// "" when area `a` in `dir` differs from its copy in `pristine` in link bytes only, else what differs.
string diff_outside_links_of(const string& pristine, const string& dir, const ListedArea& a) {
  const std::vector<string> before = bytes_of(pristine, a), after = bytes_of(dir, a);
  if (a.jam) {
    if (before[1] != after[1] || before[2] != after[2]) return ".jdt or .jdx changed";
    return diff_outside_jam_links(before[0], after[0], before[2]);
  }
  if (before[1] != after[1]) return ".sqi changed";
  return diff_outside_links(before[0], after[0], before[1]);
}

// The parts of the one line that tells of a stop:
// "\nWARNING: (AREA) Stopped by SIGNAL: area not linked.\n", or with "N more updates given up" at the end.
struct StopLine {
  bool ok = false;  // `text` is such a line and nothing more
  string area;
  string signal;
};

StopLine parse_stop_line(const string& text) {
  static const string kStart = "\nWARNING: (", kBy = ") Stopped by ", kNotLinked = "area not linked",
                      kGivenUp = " more updates given up";
  StopLine line;
  const std::size_t by = text.find(kBy);
  const std::size_t colon = by == string::npos ? by : text.find(": ", by);
  if (text.compare(0, kStart.size(), kStart) != 0 || colon == string::npos || text.size() < colon + 4 ||
      text.compare(text.size() - 2, 2, ".\n") != 0) {
    return line;
  }
  const string tail = text.substr(colon + 2, text.size() - 2 - (colon + 2));
  std::size_t digits = 0;
  while (digits < tail.size() && tail[digits] >= '0' && tail[digits] <= '9') ++digits;
  line.ok = tail == kNotLinked || (digits > 0 && tail.substr(digits) == kGivenUp);
  line.area = text.substr(kStart.size(), by - kStart.size());
  line.signal = text.substr(by + kBy.size(), colon - by - kBy.size());
  return line;
}

// The progress line of area `path` in `phase`, as printed.
string phase_line(const string& path, const char* phase) {
  char line[1024];
  std::snprintf(line, sizeof line, "%-30s %s\r", path.c_str(), phase);
  return line;
}

// Pristine areas and the result of one run that was never stopped, made
// once for all tests of the file.
class StopSignalRun : public testing::Test {
 protected:
  static TempDir* dir_;
  static string pristine_, linked_;

  static void SetUpTestSuite() {
    dir_ = new TempDir;
    pristine_ = *dir_ / "pristine";
    linked_ = *dir_ / "linked";
    mkdir(pristine_.c_str(), 0755);
    for (const ListedArea& a : kAreas) {
      std::vector<string> args = {"gen"};
      if (a.jam) args.push_back("--jam");
      for (const string& w : {pristine_ + "/" + a.name, string("--count"), std::to_string(kMessages)}) args.push_back(w);
      run_sqtool(args);
    }
    copy_areas(pristine_, linked_);
    run_kestran({"--quiet", "-A" + linked_ + "/areas.bbs"});
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // Copies the pristine areas to `to` with an AREAS.BBS that lists them.
  static void copy_areas(const string& from, const string& to) {
    mkdir(to.c_str(), 0755);
    string list;
    for (const ListedArea& a : kAreas) {
      for (const string& f : files_of(a)) write_file(to + "/" + f, read_file(from + "/" + f));
      list += string(a.jam ? "!" : "$") + to + "/" + a.name + " " + a.name + "\n";
    }
    write_file(to + "/areas.bbs", list);
  }
};

TempDir* StopSignalRun::dir_ = nullptr;
string StopSignalRun::pristine_;
string StopSignalRun::linked_;

// Every trial copies the pristine areas, starts a run on them, waits for
// the progress line of a drawn phase of a drawn area, waits a drawn moment
// more and sends a drawn signal.
class StopSignalTrials : public StopSignalRun, public testing::WithParamInterface<int> {};

TEST_P(StopSignalTrials, AreasStaySoundAndTheNextRunFinishesThem) {
  ASSERT_TRUE(dir_ != nullptr);
  ASSERT_FALSE(read_file(linked_ + "/first.sqd").empty()) << "the areas could not be made";
  std::mt19937 rng(kSeed + uint32_t(GetParam()));
  for (int trial = 0; trial < kTrialsPerShard; ++trial) {
    const int area = int(rng() % 3);
    const char* phase = kPhases[rng() % 3];
    const int sig = kSignals[rng() % 3];
    const double delay_ms = std::uniform_real_distribution<double>(0, phase[0] == 'W' ? 30 : 4)(rng);
    const string work = *dir_ / ("work" + std::to_string(GetParam()));
    SCOPED_TRACE("trial " + std::to_string(trial) + ": signal " + std::to_string(sig) + " " +
                 std::to_string(delay_ms) + " ms after " + kAreas[area].name + " " + phase);
    copy_areas(pristine_, work);

    const pid_t pid = start_kestran({"-A" + work + "/areas.bbs"}, work + "/out", work + "/err");
    ASSERT_GT(pid, 0);
    const bool seen = wait_for_text(work + "/out", phase_line(work + "/" + kAreas[area].name, phase), kLineTimeoutMs);
    sleep_ms(delay_ms);
    kill(pid, sig);
    const int status = wait_process(pid);
    ASSERT_TRUE(seen);

    // The status is the signal's; a run that ended before the signal came
    // says nothing about a stop and exits with 0.
    const string err = read_file(work + "/err");
    const string rest = without_dupes_warnings(err);
    const StopLine line = parse_stop_line(rest);
    const bool stopped = !rest.empty();
    EXPECT_TRUE(rest.empty() || line.ok) << "nothing but dupes warnings and one stop line: " << rest;
    if (line.ok) {
      EXPECT_EQ(line.signal, sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "SIGHUP");
    }
    EXPECT_TRUE(status == 128 + sig || (status == 0 && !stopped)) << status;

    // Areas before the stopped one are linked, the stopped one is sound,
    // the ones after it are untouched.
    int stopped_at = 3;
    for (int i = 0; line.ok && i < 3; ++i) {
      if (line.area == work + "/" + kAreas[i].name) stopped_at = i;
    }
    EXPECT_TRUE(!stopped || stopped_at < 3) << line.area;
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(kAreas[i].name);
      if (i < stopped_at) {
        EXPECT_EQ(diff_areas(work, linked_, kAreas[i]), "");
      } else if (i == stopped_at) {
        EXPECT_EQ(diff_outside_links_of(pristine_, work, kAreas[i]), "");
        if (!kAreas[i].jam) {
          EXPECT_EQ(read_links(work + "/" + kAreas[i].name).size(), std::size_t(kMessages));
        }
      } else {
        EXPECT_EQ(diff_areas(work, pristine_, kAreas[i]), "");
      }
    }

    ProgramResult again = run_kestran({"--quiet", "-A" + work + "/areas.bbs"});
    EXPECT_EQ(again.status, 0);
    for (const ListedArea& a : kAreas) EXPECT_EQ(diff_areas(work, linked_, a), "") << a.name;
    if (testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, StopSignalTrials, testing::Range(0, kShards));

// The figure N of the first "Updated N/M" line of a run's output, or -1.
int updated_of(const string& out) {
  const std::size_t at = out.find("Updated ");
  if (at == string::npos) return -1;
  int n = -1;
  return std::sscanf(out.c_str() + at, "Updated %d/", &n) == 1 ? n : -1;
}

// Another program holds the lock when write-back begins: the signal ends
// the lock wait instead of the 5 seconds' wait ending in "locked by another
// program", and every update the run would have made is given up in the
// stop line, with nothing written. The dry run says how many those are.
TEST_F(StopSignalRun, SignalEndsALockWait) {
  for (const ListedArea& a : {kAreas[0], kAreas[1]}) {
    SCOPED_TRACE(a.name);
    const string work = *dir_ / "lockwait";
    copy_areas(pristine_, work);
    const string area = work + "/" + a.name;
    const int would = updated_of(run_kestran({"--dry-run", area}).out);
    ASSERT_GT(would, 0);

    LockHolder holder;
    ASSERT_TRUE(start_lock_holder(area + (a.jam ? ".jhr" : ".sqd"), -1, &holder));
    const pid_t pid = start_kestran({area}, work + "/out", work + "/err");
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(wait_for_text(work + "/out", phase_line(area, "Write"), kLineTimeoutMs));
    sleep_ms(20);
    kill(pid, SIGTERM);
    const int status = wait_process(pid);
    stop_lock_holder(&holder);

    EXPECT_EQ(status, 128 + SIGTERM);
    const string err = without_dupes_warnings(read_file(work + "/err"));
    EXPECT_EQ(err, "\nWARNING: (" + area + ") Stopped by SIGTERM: " + std::to_string(would) +
                       " more updates given up.\n");
    EXPECT_EQ(diff_areas(work, pristine_, a), "");
  }
}

// A second signal ends the run at once, here while the process is stuck in
// a write that never returns (a preload library holds it there), with the
// status of the first signal.
TEST_F(StopSignalRun, SecondSignalEndsTheRunAtOnce) {
  const string work = *dir_ / "second";
  copy_areas(pristine_, work);
  const string mark = work + "/stalled";
  pid_t pid;
  {
    ScopedEnv preload("LD_PRELOAD", STALL_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv at("KESTRAN_TEST_STALL_PWRITE", "5");
    ScopedEnv marked("KESTRAN_TEST_STALL_MARK", mark);
    pid = start_kestran({work + "/first"}, work + "/out", work + "/err");
  }
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_for_text(work + "/out", "Write\r", kLineTimeoutMs));
  const double deadline = now_ms() + kLineTimeoutMs;
  while (access(mark.c_str(), F_OK) != 0 && now_ms() < deadline) sleep_ms(1);
  ASSERT_EQ(access(mark.c_str(), F_OK), 0) << "the write did not stall";

  kill(pid, SIGINT);
  // The first signal only asks for a stop, which the stuck write never
  // reaches: the process is still there.
  sleep_ms(50);
  int raw = 0;
  EXPECT_EQ(waitpid(pid, &raw, WNOHANG), 0);
  kill(pid, SIGTERM);
  EXPECT_EQ(wait_process(pid), 128 + SIGINT);
}

}  // namespace
