// Reply cycles on tables made by hand: which link a cycle loses, the order
// and words of the warnings, and the walk that needs no memory, which gives
// the same answers when the memory for the marks cannot be had.
#include "link/reply_cycles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "link/jam_pass.h"
#include "link/squish_pass.h"
#include "link_fixtures.h"
#include "support/address_limit.h"
#include "support/capture.h"

namespace {

// A JAM table of live entries 1..n: `kept[e]` the reply_to as read (and
// kept), `set[e]` a reply_to that matching set in this run (0: none).
std::vector<JamEntry> jam_table(const std::vector<uint32_t>& kept, const std::vector<uint32_t>& set) {
  std::vector<JamEntry> t(kept.size() + 1);
  for (std::size_t e = 1; e <= kept.size(); ++e) {
    t[e].live = true;
    t[e].read.reply_to = kept[e - 1];
    t[e].links.reply_to = kept[e - 1] != 0 ? kept[e - 1] : set[e - 1];
  }
  return t;
}

std::vector<uint32_t> reply_tos(const std::vector<JamEntry>& t) {
  std::vector<uint32_t> v;
  for (std::size_t e = 1; e < t.size(); ++e) v.push_back(t[e].links.reply_to);
  return v;
}

struct CycleTableCase {
  const char* name;
  std::vector<uint32_t> kept;
  std::vector<uint32_t> set;
  std::vector<uint32_t> after;
  std::string err;
};

const CycleTableCase kCases[] = {
    {"NoLinkPointsForward", {0, 1, 1, 2}, {0, 0, 0, 0}, {0, 1, 1, 2}, ""},
    // 1 -> 4 was there; 4 -> 3, 3 -> 2 and 2 -> 1 were set: 2, the lowest, loses its link.
    {"TheLowestReplyOfTheCycleLosesItsLink",
     {4, 0, 0, 0},
     {0, 1, 2, 3},
     {4, 0, 2, 3},
     "\nWARNING: (/a) Reply cycle: message 2 not linked to message 1, whose reply-to links lead back to it.\n"},
    // The walk from 2 finds the cycle of 8 and 9 first, but the cycle of 4
    // and 5 is told first; 2, a reply into a cycle, is no member of one.
    {"CyclesInOrderOfTheirLowestMembers",
     {0, 8, 0, 5, 0, 0, 0, 9, 8},
     {0, 0, 0, 0, 4, 0, 0, 0, 0},
     {0, 8, 0, 5, 0, 0, 0, 9, 8},
     "\nWARNING: (/a) Reply cycle: message 5 not linked to message 4, whose reply-to links lead back to it.\n"
     "\nWARNING: (/a) Reply cycle: messages 8 and 9 name each other as parents; left as they are.\n"},
    {"ALongCycleIsNamedInPart",
     {10, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     {10, 1, 2, 3, 4, 5, 6, 7, 8, 9},
     "\nWARNING: (/a) Reply cycle: messages 1, 10, 9, 8, 7, 6, 5, 4 and 2 more name each other as parents; left as "
     "they are.\n"},
    {"ALinkToANumberPastTheAreaIsNoCycle", {0, 77}, {0, 1}, {0, 77}, ""},
};

void PrintTo(const CycleTableCase& c, std::ostream* os) { *os << c.name; }

class ReplyCycles : public testing::TestWithParam<CycleTableCase> {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_P(ReplyCycles, BreakOnlyTheClosingLinkAndTellEachCycleOnce) {
  const CycleTableCase& c = GetParam();
  std::vector<JamEntry> t = jam_table(c.kept, c.set);
  capture_begin();
  break_reply_cycles<JamPass>(t.data(), "/a", uint32_t(t.size() - 1), 1);
  const Captured out = capture_end();
  EXPECT_EQ(reply_tos(t), c.after);
  EXPECT_EQ(out.err, c.err);
  EXPECT_EQ(out.out, "");
}

INSTANTIATE_TEST_SUITE_P(Tables, ReplyCycles, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CycleTableCase>& p) { return std::string(p.param.name); });

// A Squish cycle: slots and reply-to both come back, and --quiet says nothing.
TEST(ReplyCyclesSquish, TheDroppedReplyLeavesItsParentsSlotAndQuietSaysNothing) {
  reset_run_state();
  std::vector<LinkEntry> t = zero_table(3);
  for (uint32_t m = 1; m <= 3; ++m) {
    t[m].flags = kEntryPresent;
    t[m].umsgid = 10 * m;
  }
  t[1].replyto = 30;  // another program's link, pointing forward
  t[3].parent = 2;
  link_to_parent(t[2], t[3]);
  t[2].parent = 1;
  link_to_parent(t[1], t[2]);
  quiet_run = 1;
  capture_begin();
  break_reply_cycles<SquishPass>(t.data(), "/a", 3, 1);
  const Captured out = capture_end();
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(t[2].replyto, 0u);
  EXPECT_EQ(t[2].flags & kEntryNewReplyto, 0);
  EXPECT_EQ(t[1].replies[0], 0u);
  EXPECT_EQ(new_slots(t[1]), 0u);
  EXPECT_EQ(t[3].replyto, 20u);
  EXPECT_EQ(t[2].replies[0], 30u);
  reset_run_state();
}

// A relink gives every reply its parent anew, and a parent always comes
// before its reply; only an index whose unique ids repeat can make a
// reply-to name a later message and close a cycle. Here 4 repeats the id
// of 1, so 3's link to 1 reaches 4, whose link reaches 3: 3 loses its link,
// and the slot of 1 that named it leaves no gap in the header written.
TEST(ReplyCyclesSquish, ARelinkOverRepeatedIdsDropsTheClosingLinkAndLeavesNoGap) {
  reset_run_state();
  relink_links = 1;
  std::vector<LinkEntry> t = zero_table(4);
  const uint32_t uids[] = {9, 2, 3, 9};
  for (uint32_t m = 1; m <= 4; ++m) {
    t[m].flags = kEntryPresent;
    t[m].umsgid = uids[m - 1];
  }
  t[2].parent = 1;
  t[3].parent = 1;
  t[4].parent = 3;
  SquishPass::start_match(t.data(), 4);
  for (uint32_t j = 4; j >= 2; --j) SquishPass::link(t.data(), t[j].parent, j, 1);
  capture_begin();
  break_reply_cycles<SquishPass>(t.data(), "/a", 4, 1);
  const Captured out = capture_end();
  SquishPass::finish_match(t.data(), 4, 1);
  EXPECT_EQ(out.err,
            "\nWARNING: (/a) Reply cycle: message 3 not linked to message 4, whose reply-to links lead back to it.\n");
  EXPECT_EQ(t[3].replyto, 0u);
  EXPECT_EQ(t[2].replyto, 9u);
  EXPECT_EQ(t[4].replyto, 3u);
  EXPECT_TRUE(SquishPass::changed(t[1]));
  MessageHeader header{};
  set_header_reply(header, 0, 77);
  ASSERT_TRUE(SquishPass::apply(t[1], header));
  EXPECT_EQ(header_reply(header, 0), 2u);
  for (int k = 1; k < kReplySlots; ++k) EXPECT_EQ(header_reply(header, k), 0u) << k;
  reset_run_state();
}

// With too little memory for the marks, the walk that needs none gives the
// same links and lines. The table is large enough that its marks do not fit
// under the limit.
TEST(ReplyCyclesWithoutMemory, GiveTheSameAnswers) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit allows";
#endif
  constexpr uint32_t kEntries = 8000000;
  constexpr std::size_t kHeadroom = 2u << 20;
  std::vector<uint32_t> kept(kEntries, 0), set(kEntries, 0);
  kept[0] = 4;
  set[1] = 1;
  set[2] = 2;
  set[3] = 3;
  kept[kEntries - 1] = kEntries;
  const std::string want_err =
      "\nWARNING: (/a) Reply cycle: message 2 not linked to message 1, whose reply-to links lead back to it.\n"
      "\nWARNING: (/a) Reply cycle: message " +
      std::to_string(kEntries) + " names itself as its parent; left as it is.\n";
  for (const bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "without memory for the marks" : "with it");
    std::fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::vector<JamEntry> t = jam_table(kept, set);
      if (limited && !limit_address_space(kHeadroom)) _exit(kChildNoLimit);
      capture_begin();
      break_reply_cycles<JamPass>(t.data(), "/a", kEntries, 1);
      const Captured out = capture_end();
      EXPECT_EQ(out.err, want_err);
      EXPECT_EQ(t[1].links.reply_to, 4u);
      EXPECT_EQ(t[2].links.reply_to, 0u);
      EXPECT_EQ(t[3].links.reply_to, 2u);
      EXPECT_EQ(t[4].links.reply_to, 3u);
      end_test_child();
    }
    expect_child_passed(pid);
  }
}

}  // namespace
