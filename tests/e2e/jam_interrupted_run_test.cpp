// Interrupted runs on a JAM area: KESTRAN killed with SIGKILL at random
// moments while it links a generated area of 100,000 records (most of them
// during write-back), and runs in which a chosen write of the program fails
// (fail_write_shim.c: the N-th pwrite, a link write or a mod_counter
// write). After each, the area must open and read through the layer, .jdx
// and .jdt must be as they were, .jhr may differ only in the link bytes of
// live headers and mod_counter, and each live header must hold either its
// links as they were or those of an uninterrupted run, never a mix. The next
// clean run must then leave all three files byte for byte equal to one
// uninterrupted run on a fresh copy, mod_counter aside (it grows with each
// hold that wrote): the reply_to links are the tree, and a run derives the
// chains from them again.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "msgbase/jam_format.h"
#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/jam_hold_log.h"
#include "support/run_program.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace {

constexpr uint32_t kRecords = 100000;
constexpr uint32_t kAreaSeed = 11;
// The kill trials are spread over kShards tests, so that a parallel test run
// takes them side by side; shard s draws its delays from kKillSeed + s.
constexpr int kShards = 4;
constexpr int kTrialsPerShard = 6;
constexpr uint32_t kKillSeed = 20260315;
// Every kAnywhereEvery-th trial kills at any moment of the run; the others
// wait for the "Write" progress line and then a share of the uninterrupted
// run's write-back time, drawn from kWriteBackShare.
constexpr int kAnywhereEvery = 3;
constexpr double kWriteBackShare[2] = {0.05, 0.9};
// Runs in which the N-th write fails, N drawn from the writes of an uninterrupted run.
constexpr int kFailedWriteTrials = 6;
constexpr uint32_t kFailSeed = 7;
// Longest wait for a progress line.
constexpr double kLineTimeoutMs = 60000;
// Bytes of a header's link write; the other writes are mod_counter's 4.
constexpr long long kLinkWriteBytes = 12;

struct Images {
  std::string jhr, jdt, jdx;
};

Images read_images(const std::string& base) {
  return Images{read_file(base + ".jhr"), read_file(base + ".jdt"), read_file(base + ".jdx")};
}

bool write_images(const std::string& base, const Images& i) {
  return write_file(base + ".jhr", i.jhr) && write_file(base + ".jdt", i.jdt) && write_file(base + ".jdx", i.jdx);
}

// The "Updated N" of a run's standard output, or -1.
int updated_of(const std::string& out) {
  const std::size_t at = out.rfind(" Updated ");
  int updated = -1, live = -1;
  return at != std::string::npos && std::sscanf(out.c_str() + at, " Updated %d/%d", &updated, &live) == 2 ? updated
                                                                                                             : -1;
}

// A .jhr image with mod_counter set to that of `like`, so that two images compare outside it.
std::string with_mod_counter_of(std::string jhr, const std::string& like) {
  put_le32(reinterpret_cast<uint8_t*>(jhr.data()), kJbModCounter, jam_mod_counter(like));
  return jhr;
}

// The pristine area and what one uninterrupted run makes of it.
struct Reference {
  Images pristine;
  Images linked;
  std::string err;     // the run's standard error (its duplicate warnings), for the area's path
  int updated = 0;
  double duration = 0;    // milliseconds from start to exit
  double write_back = 0;  // milliseconds from the "Write" line to exit
};

// Generates the area at `area`, runs KESTRAN on it to the end and restores
// the pristine files. Returns "" with `ref` filled, or what failed.
std::string make_reference(const TempDir& dir, const std::string& area, Reference* ref) {
  const ProgramResult gen = run_sqtool({"gen", "--jam", area, "--count", std::to_string(kRecords), "--seed",
                                        std::to_string(kAreaSeed)});
  if (gen.status != 0) return "sqtool gen: " + gen.err;
  ref->pristine = read_images(area);
  const double start = now_ms();
  const pid_t pid = start_kestran({area}, dir / "out", dir / "err");
  if (pid <= 0) return "kestran did not start";
  if (!wait_for_text(dir / "out", "Write\r", kLineTimeoutMs)) return "no Write line: " + read_file(dir / "out");
  const double write_start = now_ms();
  if (wait_process(pid) != 0) return "the uninterrupted run failed";
  ref->duration = now_ms() - start;
  ref->write_back = now_ms() - write_start;
  ref->linked = read_images(area);
  ref->err = read_file(dir / "err");
  ref->updated = updated_of(read_file(dir / "out"));
  if (ref->updated < int(kRecords) / 2) return "the uninterrupted run rewrote " + std::to_string(ref->updated);
  return write_images(area, ref->pristine) ? "" : "the pristine area cannot be restored";
}

// The checks after an interrupted run: the layer reads every record, .jdx
// and .jdt are untouched, .jhr differs only in link bytes of live headers
// and mod_counter, and no live header mixes links as they were with those
// of the uninterrupted run. Returns "" and the number of records whose
// links still differ from that run in *left, or the first fault.
std::string check_interrupted(const std::string& area, const Reference& ref, int* left) {
  const std::string fault = jam_area_fault(area);
  if (!fault.empty()) return fault;
  const Images now = read_images(area);
  if (now.jdx != ref.pristine.jdx) return ".jdx changed";
  if (now.jdt != ref.pristine.jdt) return ".jdt changed";
  const std::string outside = diff_outside_live_jam_links(ref.pristine.jhr, now.jhr, ref.pristine.jdx);
  if (!outside.empty()) return outside;
  if (jam_mod_counter(now.jhr) < jam_mod_counter(ref.pristine.jhr)) return "mod_counter went down";
  const std::vector<JamRecordLinks> was = jam_record_links(ref.pristine.jhr, ref.pristine.jdx);
  const std::vector<JamRecordLinks> goal = jam_record_links(ref.linked.jhr, ref.linked.jdx);
  const std::vector<JamRecordLinks> is = jam_record_links(now.jhr, now.jdx);
  *left = 0;
  for (std::size_t i = 0; i < is.size(); ++i) {
    if (is[i] == goal[i]) continue;
    if (!(is[i] == was[i])) return "record " + std::to_string(i + 1) + " holds links of neither";
    ++*left;
  }
  return "";
}

// The next clean run, and the comparison with the uninterrupted one: its
// output shows the `left` headers rewritten, and afterwards the files equal
// the uninterrupted run's outside mod_counter. Returns "" or the first fault.
std::string check_next_run(const TempDir& dir, const std::string& area, const Reference& ref, int left) {
  const uint32_t counter = jam_mod_counter(read_file(area + ".jhr"));
  const pid_t pid = start_kestran({area}, dir / "out", dir / "err");
  if (pid <= 0 || wait_process(pid) != 0) return "the next run failed";
  if (read_file(dir / "err") != ref.err) return "the next run's standard error differs";
  const std::string out = without_summary(read_file(dir / "out"));
  if (updated_of(out) != left) return "the next run rewrote " + std::to_string(updated_of(out)) + " headers, not " +
                                     std::to_string(left);
  const Images now = read_images(area);
  if (now.jdx != ref.linked.jdx || now.jdt != ref.linked.jdt) return ".jdx or .jdt differ";
  if (with_mod_counter_of(now.jhr, ref.linked.jhr) != ref.linked.jhr) {
    return ".jhr differs from the uninterrupted run's at byte " +
           std::to_string(first_difference(with_mod_counter_of(now.jhr, ref.linked.jhr), ref.linked.jhr));
  }
  if ((jam_mod_counter(now.jhr) > counter) != (left > 0)) return "mod_counter moved without a write, or not with one";
  return "";
}

class JamInterruptedRun : public testing::TestWithParam<int> {};

TEST_P(JamInterruptedRun, EveryKillLeavesASoundAreaAndTheNextRunEqualsAnUninterruptedOne) {
  const uint32_t seed = kKillSeed + uint32_t(GetParam());
  TempDir dir;
  const std::string area = dir / "echo";
  Reference ref;
  ASSERT_EQ(make_reference(dir, area, &ref), "");
  std::printf("kill seed %u: %d trials, uninterrupted run %.0f ms, its write-back %.0f ms\n", seed, kTrialsPerShard,
              ref.duration, ref.write_back);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> delay(0.0, ref.duration);
  std::uniform_real_distribution<double> into_write_back(kWriteBackShare[0] * ref.write_back,
                                                         kWriteBackShare[1] * ref.write_back);
  int before_links = 0, partial = 0, finished = 0;
  for (int t = 0; t < kTrialsPerShard; ++t) {
    SCOPED_TRACE("trial " + std::to_string(t) + " of kill seed " + std::to_string(seed));
    ASSERT_TRUE(write_images(area, ref.pristine));
    const bool anywhere = t % kAnywhereEvery == 0;
    const double wait = anywhere ? delay(rng) : into_write_back(rng);
    const pid_t pid = start_kestran({area}, dir / "out", dir / "err");
    ASSERT_GT(pid, 0);
    if (!anywhere) {
      ASSERT_TRUE(wait_for_text(dir / "out", "Write\r", kLineTimeoutMs));
    }
    sleep_ms(wait);
    kill(pid, SIGKILL);
    const int status = wait_process(pid);
    ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;

    int left = 0;
    ASSERT_EQ(check_interrupted(area, ref, &left), "");
    if (left == 0) {
      ++finished;
    } else if (left == ref.updated) {
      ++before_links;
    } else {
      ++partial;
    }
    EXPECT_EQ(check_next_run(dir, area, ref, left), "") << "after a kill at " << wait << " ms";
    std::printf("trial %d: kill %s %5.1f ms, %6d headers not yet as linked\n", t,
                anywhere ? "at" : "in write-back at", wait, left);
  }
  std::printf("kill seed %u: %d kills before any link, %d during write-back, %d after it\n", seed, before_links,
              partial, finished);
  // The kills aimed into write-back must mostly have landed there, or the
  // trials proved little about half-written areas.
  const int aimed = kTrialsPerShard - (kTrialsPerShard + kAnywhereEvery - 1) / kAnywhereEvery;
  EXPECT_GE(2 * partial, aimed) << partial << " of " << aimed << " kills aimed into write-back fell inside it";
}

INSTANTIATE_TEST_SUITE_P(Shards, JamInterruptedRun, testing::Range(0, kShards),
                         [](const testing::TestParamInfo<int>& p) { return "Shard" + std::to_string(p.param); });

// What a run whose N-th pwrite failed printed and logged.
struct FailedRun {
  ProgramResult result;
  JamHolds holds;
  long long failed_at = -1;  // offset of the write that failed, -1 when none did
  long long failed_length = 0;
  int fd = -1;               // its descriptor
};

// The lines of a call log after the write that failed.
std::vector<std::string> lines_after_failed_write(const std::string& calls) {
  std::vector<std::string> lines;
  bool after = false;
  for (std::size_t pos = 0; pos < calls.size();) {
    const std::size_t end = calls.find('\n', pos);
    const std::string line = calls.substr(pos, end - pos);
    pos = end == std::string::npos ? calls.size() : end + 1;
    if (after) lines.push_back(line);
    if (line.size() > 3 && line.compare(line.size() - 3, 3, " -1") == 0) after = true;
  }
  return lines;
}

// Runs KESTRAN on `area` with the N-th pwrite failing, and a log of its
// lock requests and writes (the log's shim first, so that it sees the
// failure). Returns what it printed and what the log shows.
FailedRun run_failing_write(const TempDir& dir, const std::string& area, long n) {
  write_file(dir / "calls", "");
  FailedRun f;
  {
    ScopedEnv preload("LD_PRELOAD", std::string(CALL_LOG_SHIM) + " " + FAIL_WRITE_SHIM);
    ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
    ScopedEnv which("KESTRAN_TEST_FAIL_PWRITE", std::to_string(n));
    ScopedEnv log("KESTRAN_TEST_CALL_LOG", dir / "calls");
    f.result = run_kestran({area});
  }
  const std::string calls = read_file(dir / "calls");
  f.holds = read_jam_hold_log(calls);
  int fd = 0;
  long long at = 0, length = 0, done = 0;
  for (std::size_t pos = 0; (pos = calls.find("pwrite ", pos)) != std::string::npos; ++pos) {
    if (std::sscanf(calls.c_str() + pos, "pwrite %d %lld %lld %lld", &fd, &at, &length, &done) == 4 && done < 0) {
      f.failed_at = at;
      f.failed_length = length;
      f.fd = fd;
    }
  }
  return f;
}

// Record number (1-based) whose header's link bytes start at `at` in the index image `jdx`, or 0.
uint32_t record_of_link_write(const std::string& jdx, long long at) {
  for (uint32_t r = 1; r <= jdx.size() / kJamIndexRecordSize; ++r) {
    if (jam_record_offset(jdx, r) + kJamReplyToOffset == uint64_t(at)) return r;
  }
  return 0;
}

// The ERROR line a run prints when its write at `at` of `length` bytes fails: a link write names its
// message by its JAM number (the base number of `jhr` plus the record's place), a failed mod_counter
// write ends write-back as a failed close.
std::string failed_write_line(const std::string& area, const std::string& jhr, const std::string& jdx, long long at,
                              long long length) {
  if (length == kLinkWriteBytes) {
    const uint32_t number = get32(jhr, kJbBaseMsgNum) + record_of_link_write(jdx, at) - 1;
    return "\nERROR: (" + area + ") Write MSG failure. (" + std::to_string(number) + ")\n";
  }
  return "\nERROR: (" + area + ") Close MSG failure.\n";
}

// Every pwrite of a run on a small area fails in turn: a link write is
// reported by its record and the others go on; a failed mod_counter write
// ends write-back without the "Updated" line. The hold of a failed write
// ends there, with mod_counter counted for it. Either way the area is sound
// and the next run makes it equal to an uninterrupted run's.
TEST(JamFailedWrite, EachWriteOfASmallAreaFailingInTurn) {
  TempDir dir;
  const std::string area = dir / "echo";
  std::string description;
  for (int i = 1; i <= 8; ++i) {
    description += "message\nmsgid: 2:5020/1 " + std::to_string(i) + "\n";
    if (i > 1) description += "reply: 2:5020/1 " + std::to_string((i - 1) / 2 + 1) + "\n";
    if (i == 4) description += "state: deleted\n";
    if (i == 6) description += "state: moved\n";
  }
  write_file(dir / "area.txt", description);
  ASSERT_EQ(run_sqtool({"write", "--jam", dir / "area.txt", area}).status, 0);
  Reference ref;
  ref.pristine = read_images(area);
  // Replies to the deleted message 4 get no parent; the moved 6 is linked in its new place.
  ref.updated = 5;
  ASSERT_EQ(run_kestran({area}).out, kBanner + pass_output(area, "Link", ref.updated, 7));
  ref.linked = read_images(area);
  ASSERT_EQ(jam_links_text(ref.linked.jhr, ref.linked.jdx), "0/2/0 1/3/0 2/5/0 D 3/0/6 3/0/0 0/0/0 0/0/0");

  char progress[1024];
  std::snprintf(progress, sizeof progress, "%-30s Read\r%-30s Link\r%-30s Write\r", area.c_str(), area.c_str(),
                area.c_str());
  int link_failures = 0, counter_failures = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("pwrite " + std::to_string(n) + " fails");
    ASSERT_TRUE(write_images(area, ref.pristine));
    const FailedRun f = run_failing_write(dir, area, n);
    EXPECT_EQ(f.result.status, 0);
    if (f.failed_at < 0) {
      // Past the run's last write: an uninterrupted run.
      EXPECT_EQ(f.result.out, kBanner + pass_output(area, "Link", ref.updated, 7));
      EXPECT_EQ(f.result.err, "");
      break;
    }
    EXPECT_EQ(f.result.err, failed_write_line(area, ref.pristine.jhr, ref.pristine.jdx, f.failed_at, f.failed_length));
    const std::vector<std::string> next = lines_after_failed_write(read_file(dir / "calls"));
    const std::string fd = std::to_string(f.fd);
    if (f.failed_length == kLinkWriteBytes) {
      ++link_failures;
      EXPECT_EQ(f.result.out, kBanner + pass_output(area, "Link", ref.updated - 1, 7));
      // The hold ends at the failed write, mod_counter counted for it (read
      // again under the lock and written one higher).
      ASSERT_GE(next.size(), 3u);
      EXPECT_EQ(next[0], "pread " + fd + " 8 4 4");
      EXPECT_EQ(next[1], "pwrite " + fd + " 8 4 4");
      EXPECT_EQ(next[2], "unlock " + fd);
    } else {
      ++counter_failures;
      EXPECT_EQ(f.result.out, kBanner + progress);
      // The lock is released all the same, and nothing is written after.
      EXPECT_EQ(next, std::vector<std::string>{"unlock " + fd});
    }
    EXPECT_NE(f.holds.fault.find("a write that did not write its whole length"), std::string::npos) << f.holds.fault;
    int left = 0;
    ASSERT_EQ(check_interrupted(area, ref, &left), "");
    EXPECT_EQ(check_next_run(dir, area, ref, left), "");
  }
  // Five link writes and at least one mod_counter write, each failing in
  // some run (more holds than one mean more mod_counter writes).
  EXPECT_GE(link_failures, 1);
  EXPECT_GE(counter_failures, 1);
}

// On the large area, the N-th write fails for N drawn from the writes of an
// uninterrupted run: one ERROR line beside the duplicate warnings, a sound
// area in which only the header of a failed link write is left unlinked,
// and the next run equal to an uninterrupted one.
TEST(JamFailedWrite, AChosenWriteOfALargeAreaFails) {
  TempDir dir;
  const std::string area = dir / "echo";
  Reference ref;
  ASSERT_EQ(make_reference(dir, area, &ref), "");
  const std::vector<JamRecordLinks> was = jam_record_links(ref.pristine.jhr, ref.pristine.jdx);
  std::mt19937 rng(kFailSeed);
  for (int t = 0; t < kFailedWriteTrials; ++t) {
    const long n = t == 0 ? 1 : long(rng() % uint32_t(ref.updated)) + 1;
    SCOPED_TRACE("pwrite " + std::to_string(n) + " fails");
    ASSERT_TRUE(write_images(area, ref.pristine));
    ProgramResult r;
    {
      ScopedEnv preload("LD_PRELOAD", FAIL_WRITE_SHIM);
      ScopedEnv asan("ASAN_OPTIONS", "verify_asan_link_order=0");
      ScopedEnv which("KESTRAN_TEST_FAIL_PWRITE", std::to_string(n));
      r = run_kestran({area});
    }
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.err.size(), ref.err.size());
    EXPECT_TRUE(r.err.compare(0, ref.err.size(), ref.err) == 0) << "the duplicate warnings differ";
    const std::string line = r.err.substr(ref.err.size());
    int left = 0;
    ASSERT_EQ(check_interrupted(area, ref, &left), "");
    const std::string write_failure = "\nERROR: (" + area + ") Write MSG failure. (";
    uint32_t number = 0;
    if (line.compare(0, write_failure.size(), write_failure) == 0 &&
        std::sscanf(line.c_str() + write_failure.size(), "%u", &number) == 1) {
      const uint32_t record = number - get32(ref.pristine.jhr, kJbBaseMsgNum) + 1;
      EXPECT_EQ(line, failed_write_line(area, ref.pristine.jhr, ref.pristine.jdx,
                                        jam_record_offset(ref.pristine.jdx, record) + kJamReplyToOffset,
                                        kLinkWriteBytes));
      EXPECT_EQ(updated_of(r.out), ref.updated - 1);
      EXPECT_EQ(left, 1);
      ASSERT_GE(record, 1u);
      ASSERT_LE(record, kRecords);
      const Images now = read_images(area);
      EXPECT_EQ(jam_record_links(now.jhr, now.jdx)[record - 1], was[record - 1]) << "record " << record;
    } else {
      EXPECT_EQ(line, "\nERROR: (" + area + ") Close MSG failure.\n");
      EXPECT_EQ(updated_of(r.out), -1);
    }
    EXPECT_EQ(check_next_run(dir, area, ref, left), "");
    std::printf("pwrite %ld failed: %s", n, line.c_str() + 1);
  }
}

}  // namespace
