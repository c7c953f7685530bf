// The stretches an area's lock is left free between the holds of a write
// phase (msgbase/hold_gap.h), on a clock of the test's own: holds and gaps
// follow each other as write-back makes them, and a program that tries the
// lock once is played against them; then the look at an area's files, and
// through the layer, that another program's append between two batches
// makes the next one wait longer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "jam_fixture.h"
#include "msgbase/area_file.h"
#include "msgbase/hold_gap.h"
#include "msgbase/msgbase.h"
#include "squish_fixture.h"
#include "support/msgbase_syscall_faults.h"
#include "support/temp_dir.h"
#include "tools/area_tosser.h"
#include "tools/jam_tosser.h"

namespace {

constexpr int64_t kMs = 1000000;
constexpr int64_t kSecond = 1000 * kMs;
// Where the played phase begins on the test's clock.
constexpr int64_t kStart = 1000 * kSecond;

// One hold of a played phase, and the stretch left free after it.
struct Played {
  int64_t locked_at;
  int64_t released_at;
};

// Plays a write phase of holds of `hold` each, `holding` of them in all,
// as write-back makes it: each hold begins when the stretch after the
// previous one is over (every look finding nothing changed). Returns the holds.
std::vector<Played> play(int64_t hold, int64_t holding) {
  HoldGaps g;
  std::vector<Played> out;
  int64_t now = kStart;
  for (int64_t held = 0; held < holding; held += hold) {
    if (!out.empty()) {
      while (still_free(g, now = next_look(g, now), false)) {
      }
    }
    hold_began(g, now, false);
    now += hold;
    hold_ended(g, now);
    out.push_back({now - hold, now});
  }
  return out;
}

// True when the lock is held at `t` in the played holds (sorted).
bool held_at(const std::vector<Played>& holds, int64_t t) {
  auto it = std::upper_bound(holds.begin(), holds.end(), t,
                             [](int64_t v, const Played& p) { return v < p.locked_at; });
  return it != holds.begin() && t < std::prev(it)->released_at;
}

// The length the phase had with the short gaps alone, as before breathers:
// kBatchGapNanos after every hold, kBatchLongGapNanos after every
// kBatchLongGapEveryNanos of holding.
int64_t with_short_gaps_alone(int64_t hold, int64_t holding) {
  int64_t phase = 0, since_long = 0;
  for (int64_t held = 0; held < holding; held += hold) {
    if (held > 0) phase += since_long == 0 ? kBatchLongGapNanos : kBatchGapNanos;
    phase += hold;
    since_long += hold;
    if (since_long >= kBatchLongGapEveryNanos) since_long = 0;
  }
  return phase;
}

// The phase from the first hold's start to the last one's end, and the
// free time between holds.
struct Shares {
  int64_t phase = 0;
  int64_t free = 0;
  int64_t longest_free = 0;
};

Shares shares_of(const std::vector<Played>& holds) {
  Shares s;
  s.phase = holds.back().released_at - holds.front().locked_at;
  for (std::size_t i = 1; i < holds.size(); ++i) {
    const int64_t gap = holds[i].locked_at - holds[i - 1].released_at;
    s.free += gap;
    s.longest_free = std::max(s.longest_free, gap);
  }
  return s;
}

struct PhaseCase {
  const char* name;
  int64_t hold;     // each hold
  int64_t holding;  // all holds together
};

void PrintTo(const PhaseCase& c, std::ostream* os) { *os << c.name; }

class PlayedPhase : public testing::TestWithParam<PhaseCase> {};

// A phase of less than a second holds as before: gaps of 100 µs, and 1.5 ms
// after every 16 ms of holding; nothing longer.
TEST(HoldGaps, APhaseShorterThanASecondHasOnlyTheShortGaps) {
  for (const int64_t hold : {kMs / 10, kMs, 3 * kMs / 2}) {
    SCOPED_TRACE(hold);
    const std::vector<Played> holds = play(hold, 400 * kMs);
    for (std::size_t i = 1; i < holds.size(); ++i) {
      const int64_t gap = holds[i].locked_at - holds[i - 1].released_at;
      ASSERT_TRUE(gap == kBatchGapNanos || gap == kBatchLongGapNanos) << "gap " << i << ": " << gap;
    }
    EXPECT_LT(shares_of(holds).phase, kBreatheAfterNanos);
  }
}

// Over a phase longer than a second the lock is free at least half the
// time, every stretch of holding between two breathers lasts at most
// kHoldingMostNanos, and the phase is at most twice as long as with the
// short gaps alone.
TEST_P(PlayedPhase, TheLockIsFreeAtLeastHalfTheTime) {
  const PhaseCase c = GetParam();
  const std::vector<Played> holds = play(c.hold, c.holding);
  const Shares s = shares_of(holds);
  EXPECT_GE(2 * s.free, s.phase);
  EXPECT_LE(s.phase, 2 * with_short_gaps_alone(c.hold, c.holding));
  EXPECT_GE(s.longest_free, kBreatherNanos);
  int64_t holding_began = holds.front().locked_at;
  for (std::size_t i = 1; i < holds.size(); ++i) {
    if (holds[i].locked_at - holds[i - 1].released_at >= kBreatherNanos) holding_began = holds[i].locked_at;
    ASSERT_LE(holds[i].released_at - holding_began, kHoldingMostNanos + c.hold) << "hold " << i;
  }
}

// A program that tries once and sleeps a second (and 100 µs) after each
// failed try, starting at any moment of the phase, fails at most twice in a
// row.
TEST_P(PlayedPhase, ATryOnceProgramFailsAtMostTwiceInARow) {
  const PhaseCase c = GetParam();
  const std::vector<Played> holds = play(c.hold, c.holding);
  const int64_t end = holds.back().released_at;
  int most = 0;
  for (int64_t start = holds.front().locked_at; start < end; start += 7 * kMs + 300000) {
    int in_a_row = 0;
    for (int64_t t = start; t < end && held_at(holds, t); t += kSecond + kMs / 10) ++in_a_row;
    most = std::max(most, in_a_row);
  }
  EXPECT_LE(most, 2);
  EXPECT_GE(most, 1);
}

INSTANTIATE_TEST_SUITE_P(Phases, PlayedPhase,
                         testing::Values(PhaseCase{"holds of 1 ms, 3 s", kMs, 3 * kSecond},
                                         PhaseCase{"holds of 1 ms, 20 s", kMs, 20 * kSecond},
                                         PhaseCase{"holds of 1.4 ms, 12 s", 7 * kMs / 5, 12 * kSecond},
                                         PhaseCase{"holds of 1.2 ms, 5 s", 6 * kMs / 5, 5 * kSecond}),
                         [](const testing::TestParamInfo<PhaseCase>& p) { return "Case" + std::to_string(p.index); });

// What the stretch after a hold is, after another program's writes were seen.
struct WriterCase {
  const char* name;
  bool written_under_lock;             // the look under the lock found its writes
  std::vector<int64_t> changes_after;  // later looks that found writes, nanoseconds after the release
  int64_t held_before;                 // holding since the last stretch for another program's writes (-1: none yet)
  int64_t free_for;                    // the stretch, nanoseconds after the release
};

TEST(HoldGaps, AnotherProgramsWritesLeaveTheLockFreeLonger) {
  const std::vector<WriterCase> cases = {
      {"nothing written", false, {}, -1, kBatchGapNanos},
      {"written before the hold", true, {}, -1, kWriterGapNanos},
      {"written in the gap after it", false, {kBatchGapNanos}, -1, kWriterGapNanos},
      {"writing without a pause",
       true,
       {100 * kMs, 200 * kMs, 300 * kMs, 400 * kMs, 500 * kMs, 600 * kMs, 700 * kMs, 800 * kMs, 900 * kMs, kSecond,
        1100 * kMs, 1200 * kMs, 1300 * kMs, 1400 * kMs, 1500 * kMs, 1600 * kMs, 1700 * kMs, 1800 * kMs, 1900 * kMs,
        2 * kSecond, 2100 * kMs, 2200 * kMs, 2300 * kMs, 2400 * kMs},
       -1,
       kWriterGapMostNanos},
      {"writing a while into the stretch", true, {kBatchGapNanos, 1200 * kMs}, -1, 1200 * kMs + kWriterQuietNanos},
      {"written again soon after the last stretch", true, {}, kWriterGapEveryNanos / 2, kBatchGapNanos},
      {"written in the gap, soon after the last stretch", false, {kBatchGapNanos}, kWriterGapEveryNanos / 2,
       kBatchGapNanos},
      {"written again once enough was held", true, {}, kWriterGapEveryNanos, kWriterGapNanos},
  };
  for (const WriterCase& c : cases) {
    SCOPED_TRACE(c.name);
    HoldGaps g;
    int64_t now = kStart;
    if (c.held_before >= 0) {
      // A hold whose writes began a stretch, then holding of `held_before` in holds of 1 ms.
      hold_began(g, now, true);
      hold_ended(g, now += kMs);
      for (now = g.free_until; g.held < kMs + c.held_before; now = g.free_until) {
        hold_began(g, now, false);
        hold_ended(g, now += kMs);
      }
    }
    hold_began(g, now, c.written_under_lock);
    hold_ended(g, now += kMs);
    const int64_t released = now;
    std::size_t next = 0;
    while (true) {
      now = next_look(g, now);
      bool changed = false;
      while (next < c.changes_after.size() && released + c.changes_after[next] <= now) {
        changed = true;
        ++next;
      }
      if (!still_free(g, now, changed)) break;
    }
    EXPECT_EQ(g.free_until - released, c.free_for);
    EXPECT_EQ(now, g.free_until);
  }
}

// A look sees the files' sizes and the watched header bytes, and a write of
// this program's own that was noted is not taken for another's.
TEST(HoldGaps, ALookSeesSizesAndHeaderBytesButNotOwnNotedWrites) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  const int sqd = open_regular_file((base + ".sqd").c_str(), true);
  const int sqi = open_regular_file((base + ".sqi").c_str(), false);
  ASSERT_GE(sqd, 0);
  ASSERT_GE(sqi, 0);
  const AreaWatch watch{sqd, sqi, 8, 8};
  HoldGaps g;
  EXPECT_FALSE(area_changed(g, look_at_area(watch)));  // nothing kept yet
  EXPECT_FALSE(area_changed(g, look_at_area(watch)));
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Past the watched bytes: not seen; inside them: seen, unless noted as own.
  ASSERT_TRUE(write_at(sqd, bytes, 4, 16));
  EXPECT_FALSE(area_changed(g, look_at_area(watch)));
  ASSERT_TRUE(write_at(sqd, bytes, 4, 12));
  EXPECT_TRUE(area_changed(g, look_at_area(watch)));
  EXPECT_FALSE(area_changed(g, look_at_area(watch)));
  ASSERT_TRUE(write_at(sqd, bytes + 1, 2, 8));
  note_own_write(g, watch, 8, bytes + 1, 2);
  EXPECT_FALSE(area_changed(g, look_at_area(watch)));
  // A grown file is seen.
  const int sqi_rw = open_regular_file((base + ".sqi").c_str(), true);
  ASSERT_TRUE(write_at(sqi_rw, bytes, 4, file_size(sqi_rw)));
  EXPECT_TRUE(area_changed(g, look_at_area(watch)));
  close(sqi_rw);
  close(sqi);
  close(sqd);
}

// The system calls one area_lock makes from the end of the previous batch.
long calls_of_next_lock(AreaHandle* area) {
  sys_faults_arm(SysFault::kEio, 0);
  const bool locked = area_lock(area, 1, 1) == 0;
  const long calls = sys_faults_counted();
  sys_faults_disarm();
  EXPECT_TRUE(locked);
  EXPECT_EQ(area_unlock(area), 0);
  return calls;
}

// Through the layer, in both formats: after another program appended a
// message between two batches, the next batch looks at the area several
// times before it takes the lock (the stretch for the other program's
// writes); with no other program, once.
TEST(HoldGaps, AnAppendBetweenTwoBatchesMakesTheNextWaitWithSeveralLooks) {
  for (const bool jam : {false, true}) {
    SCOPED_TRACE(jam ? "JAM" : "Squish");
    TempDir dir;
    const std::string base = dir / "area";
    ASSERT_TRUE(jam ? make_jam(base, jam_five_messages()) : make_area(base, three_messages()));
    AreaHandle* area = jam ? open_jam(base) : area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area_lock(area, 1, 1), 0);
    ASSERT_EQ(area_unlock(area), 0);
    const long alone = calls_of_next_lock(area);
    // Another program appends while no batch is held.
    if (jam) {
      JamTosserArea other;
      ASSERT_TRUE(jam_tosser_open(base, &other));
      JamAreaMessage m = jam_five_messages()[0];
      ASSERT_NE(jam_tosser_append(other, m), 0u);
      jam_tosser_close(&other);
    } else {
      TosserArea other;
      ASSERT_TRUE(tosser_open(base, &other));
      bool reused = false;
      ASSERT_NE(tosser_append(other, three_messages()[0], false, &reused), 0u);
      tosser_close(&other);
    }
    const long after_append = calls_of_next_lock(area);
    // A look is two sizes and one read.
    EXPECT_GE(after_append, alone + 2 * 3) << alone;
    // Its own writes in between (none here) and nothing else: once again.
    EXPECT_EQ(calls_of_next_lock(area), alone);
    EXPECT_EQ(area_close(area), 0);
  }
}

}  // namespace
