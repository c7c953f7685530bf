// LinkWithImportLog kill on the real binary while a tosser appends to the
// import log: two runs at a time follow one another, some of them stopped
// by SIGTERM at a drawn moment, while a process opens the log, appends one
// tag and closes it, again and again, in bursts. No tag may be lost: each
// one is read by a run that did its work to the end, or still stands in a
// file of the log when the last run is done.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/monotonic_clock.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using std::string;

constexpr int kTags = 6000;
constexpr uint32_t kSeed = 20260105;
constexpr int kSlots = 2;           // runs at a time
constexpr double kRunTimeoutMs = 60000;

// The tag of number `i`.
string tag(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%06d", i);
  return buf;
}

// The tosser, in a child of its own: each tag in one open, append and close of `log`, as tossers write it, in
// bursts of 1 to 8 tags with pauses of up to 0.8 ms between them. Returns the child's pid.
pid_t start_tosser(const string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::mt19937 draw(kSeed);
  int in_burst = 0;
  for (int i = 0; i < kTags; ++i) {
    const int fd = open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (fd < 0) _exit(2);
    const string line = tag(i) + "\n";
    if (write(fd, line.data(), line.size()) != ssize_t(line.size())) _exit(3);
    close(fd);
    if (++in_burst >= int(draw() % 8 + 1)) {
      in_burst = 0;
      usleep(useconds_t(draw() % 800));
    }
  }
  _exit(0);
}

// The tags that a run echoed under -D ("{TAG}" lines).
std::set<string> echoed_tags(const string& out) {
  std::set<string> tags;
  for (std::size_t at = out.find('{'); at != string::npos; at = out.find('{', at + 1)) {
    const std::size_t end = out.find('}', at);
    if (end != string::npos) tags.insert(out.substr(at + 1, end - at - 1));
  }
  return tags;
}

// The names of the files of the import log in `dir`: the log and the files renamed aside from it.
std::vector<string> log_files(const string& dir) {
  std::vector<string> names;
  DIR* d = opendir(dir.c_str());
  while (const struct dirent* e = readdir(d)) {
    const string name = e->d_name;
    if (name.rfind("import.log", 0) == 0) names.push_back(name);
  }
  closedir(d);
  return names;
}

// One run in progress.
struct Slot {
  pid_t pid = -1;
  double started = 0;
  int stop = 0;        // the signal to send, or 0
  double stop_at = 0;  // when, after the start
  bool signalled = false;
  string out, err;
};

TEST(ImportLogKillRun, NoTagIsLostWhateverTheTiming) {
  TempDir dir;
  ProgramResult gen = run_sqtool({"gen", dir / "sq", "--count", "50", "--seed", "3"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const string log = dir / "import.log";
  ASSERT_TRUE(write_file(dir / "config", "ImportLog " + log + "\nLinkWithImportLog kill\nEchoArea SQ " + dir / "sq" +
                                             " -b Squish\n"));
  const std::vector<string> args = {"--fidoconfig=" + dir / "config", "-D", "--quiet"};

  const pid_t tosser = start_tosser(log);
  ASSERT_GT(tosser, 0);
  std::mt19937 draw(kSeed + 1);
  Slot slots[kSlots];
  for (int s = 0; s < kSlots; ++s) {
    slots[s].out = dir / ("out" + std::to_string(s));
    slots[s].err = dir / ("err" + std::to_string(s));
  }
  std::set<string> linked;
  int runs = 0, stopped = 0, tosser_status = -1;
  // Each run ended. Its tags count when it did its work to the end: it ended normally, or the signal came
  // after its work, when it says nothing of the stop (a stop before the end of the work leaves the files of
  // the log for the next run, with a line that says so).
  auto reap = [&](Slot& slot, int status) {
    const string out = read_file(slot.out), err = read_file(slot.err);
    ++runs;
    EXPECT_EQ(err.find("ERROR"), string::npos) << err;
    EXPECT_TRUE(status == 0 || (slot.signalled && status == 128 + SIGTERM)) << status << " " << err;
    if (status != 0) ++stopped;
    if (status == 0 || err.find("Stopped by SIGTERM") == string::npos) {
      const std::set<string> tags = echoed_tags(out);
      linked.insert(tags.begin(), tags.end());
    }
    slot.pid = -1;
  };
  while (tosser_status < 0 || slots[0].pid > 0 || slots[1].pid > 0) {
    if (tosser_status < 0) {
      int st = 0;
      if (waitpid(tosser, &st, WNOHANG) == tosser) tosser_status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    }
    for (Slot& slot : slots) {
      if (slot.pid > 0) {
        int st = 0;
        const pid_t done = waitpid(slot.pid, &st, WNOHANG);
        if (done == slot.pid) {
          reap(slot, WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        } else if (slot.stop && !slot.signalled && now_ms() - slot.started >= slot.stop_at) {
          kill(slot.pid, slot.stop);
          slot.signalled = true;
        } else if (now_ms() - slot.started > kRunTimeoutMs) {
          kill(slot.pid, SIGKILL);
          ADD_FAILURE() << "a run hung";
        }
      }
      if (slot.pid < 0 && tosser_status < 0) {
        slot.stop = draw() % 4 == 0 ? SIGTERM : 0;  // one run in four is stopped
        slot.stop_at = double(draw() % 3000) / 1000;
        slot.signalled = false;
        slot.started = now_ms();
        slot.pid = start_kestran(args, slot.out, slot.err);
        ASSERT_GT(slot.pid, 0);
      }
    }
    sleep_ms(0.2);
  }
  ASSERT_EQ(tosser_status, 0);

  // The last run, alone, after the toss.
  const ProgramResult last = run_kestran(args);
  EXPECT_EQ(last.status, 0);
  EXPECT_EQ(last.err, "");
  const std::set<string> tags = echoed_tags(last.out);
  linked.insert(tags.begin(), tags.end());

  std::set<string> kept;
  for (const string& name : log_files(dir.path)) {
    const string content = read_file(dir / name);
    for (std::size_t at = 0; at < content.size();) {
      const std::size_t nl = content.find('\n', at);
      kept.insert(content.substr(at, (nl == string::npos ? content.size() : nl) - at));
      at = nl == string::npos ? content.size() : nl + 1;
    }
  }
  std::vector<string> lost;
  for (int i = 0; i < kTags; ++i) {
    if (!linked.count(tag(i)) && !kept.count(tag(i))) lost.push_back(tag(i));
  }
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << kTags << " tags lost in " << runs << " runs, the first "
                            << lost.front();
  EXPECT_GT(stopped, 0);
  EXPECT_TRUE(log_files(dir.path).empty());  // the last run deleted every file of the log
}

}  // namespace
