#include "link/reply_match.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link_fixtures.h"
#include "match_reference.h"
#include "support/capture.h"

namespace {

using std::string;

const char kPath[] = "/mail/echo";

// A table of n present messages, message m with unique id 100 + m.
std::vector<LinkEntry> present_table(uint32_t n) {
  std::vector<LinkEntry> t = zero_table(n);
  for (uint32_t m = 1; m <= n; ++m) {
    t[m].flags = kEntryPresent;
    t[m].umsgid = 100 + m;
  }
  return t;
}

Captured run_match(std::vector<LinkEntry>& t, const TableKeys& keys) { return run_matcher(t, keys, kPath); }

std::vector<uint32_t> slots(const LinkEntry& e) { return {e.replies, e.replies + kReplySlots}; }
bool keeps(const LinkEntry& e) { return (e.flags & kEntryKeeper) != 0; }
void absent(LinkEntry& e) { e.flags &= ~kEntryPresent; }

// The table after link mode, once by the program's matcher and once by the
// reference of the plain rules, which must agree case by case; the
// program's table is returned.
std::vector<LinkEntry> both_matchers(const std::vector<LinkEntry>& t, const TableKeys& keys) {
  std::vector<LinkEntry> fast = t;
  const Captured printed = run_matcher(fast, keys, kPath);
  std::vector<RefEntry> ref = reference_of(t, keys);
  capture_begin();
  reference_match(ref, kPath);
  const Captured ref_printed = capture_end();
  EXPECT_EQ(compare_with_reference(fast, ref), "");
  EXPECT_EQ(printed.err, ref_printed.err);
  return fast;
}

class ReplyMatch : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_F(ReplyMatch, SingleMessageLinksNothing) {
  std::vector<LinkEntry> t = present_table(1);
  TableKeys keys(t.size());
  keys.msgid[1] = " a";
  keys.reply[1] = " a";
  const Captured c = run_match(t, keys);
  EXPECT_EQ(c.out, progress(kPath, "Link\r"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(t[1].replyto, 0u);
  EXPECT_EQ(slots(t[1]), std::vector<uint32_t>(kReplySlots, 0));
  EXPECT_EQ(t[1].parent, 0u);
  EXPECT_EQ(t[1].flags, kEntryPresent | kEntryKeeper);
}

TEST_F(ReplyMatch, HighestHolderKeepsADuplicatedMsgid) {
  std::vector<LinkEntry> t = present_table(10);
  TableKeys keys(t.size());
  keys.msgid[3] = " 1:1/1 dup";
  keys.msgid[8] = " 1:1/1 dup";
  keys.reply[5] = " 1:1/1 dup";
  keys.reply[9] = " 1:1/1 dup";
  const Captured c = run_match(t, keys);
  EXPECT_EQ(c.err, "\nWARNING: (/mail/echo) 1 MSGID dupes: 1:1/1 dup\n");
  EXPECT_FALSE(keeps(t[3]));
  EXPECT_TRUE(keeps(t[8]));
  EXPECT_EQ(t[9].replyto, 108u);
  EXPECT_EQ(slots(t[8]), (std::vector<uint32_t>{109, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[5].replyto, 0u);
  EXPECT_EQ(slots(t[3]), std::vector<uint32_t>(kReplySlots, 0));
}

TEST_F(ReplyMatch, DuplicateWarningsCountOthersAndComeHighestKeeperFirst) {
  std::vector<LinkEntry> t = present_table(7);
  TableKeys keys(t.size());
  for (uint32_t m : {1u, 4u, 6u}) keys.msgid[m] = " x";
  for (uint32_t m : {2u, 7u}) keys.msgid[m] = " y";
  absent(t[1]);  // presence does not matter to the duplicate pass
  const Captured c = run_match(t, keys);
  EXPECT_EQ(c.err,
            "\nWARNING: (/mail/echo) 1 MSGID dupes: y\n"
            "\nWARNING: (/mail/echo) 2 MSGID dupes: x\n");
  for (uint32_t m : {1u, 2u, 4u}) EXPECT_FALSE(keeps(t[m])) << m;
  EXPECT_TRUE(keeps(t[6]));
  EXPECT_TRUE(keeps(t[7]));
}

// A MSGID comes from any poster: its control bytes are shown escaped in the
// warning, so that it stays one line of printable text, while the keys are
// still compared as stored. The reference prints them as stored, so only
// the program's line is checked here.
TEST_F(ReplyMatch, DuplicateWarningShowsControlBytesEscaped) {
  struct Row {
    string key;
    string printed;
  };
  const Row rows[] = {
      {" 1:1/1 plain~\\text", " 1:1/1 plain~\\text"},
      {" 1:1/1 a\n\nERROR: (/mail/echo) forged", " 1:1/1 a\\x0a\\x0aERROR: (/mail/echo) forged"},
      {" \x1b[2J\x1b]0;title\x07", " \\x1b[2J\\x1b]0;title\\x07"},
      {"\x01\x1f\x7f\t\r \x80\xff", "\\x01\\x1f\\x7f\\x09\\x0d \x80\xff"},
      // C1 controls in UTF-8 are escaped, both bytes; other UTF-8 and lone 0xC2 bytes print as they are.
      {" a\xc2\x9b" "2J\xc2\x85z", " a\\xc2\\x9b2J\\xc2\\x85z"},
      {" \xc2\x80\xc2\x9f\xc2\xa0\xc3\xa4 \xc2", " \\xc2\\x80\\xc2\\x9f\xc2\xa0\xc3\xa4 \xc2"},
      {" \xc2\xc2\x90", " \xc2\\xc2\\x90"},
      {string(127, '\x1b'), [] {
         string s;
         for (int i = 0; i < 127; ++i) s += "\\x1b";
         return s;
       }()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.printed);
    const string want = "\nWARNING: (/mail/echo) 1 MSGID dupes:" + row.printed + "\n";
    std::vector<LinkEntry> t = present_table(3);
    TableKeys keys(t.size());
    keys.msgid[1] = row.key;
    keys.msgid[2] = row.key;
    keys.reply[3] = row.key;
    const Captured c = run_match(t, keys);
    EXPECT_EQ(c.err, want);
    EXPECT_EQ(t[3].replyto, 102u);
    EXPECT_TRUE(keeps(t[2]));
    EXPECT_FALSE(keeps(t[1]));
  }
}

TEST_F(ReplyMatch, KeysDifferingInCaseOrSpacesAreDifferent) {
  std::vector<LinkEntry> t = present_table(6);
  TableKeys keys(t.size());
  keys.msgid[1] = " abc";
  keys.msgid[2] = " ABC";
  keys.msgid[3] = " abc ";
  keys.msgid[4] = "abc";
  keys.reply[5] = " ABC";
  keys.reply[6] = "abc ";
  const Captured c = run_match(t, keys);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(t[5].replyto, 102u);
  EXPECT_EQ(t[6].replyto, 0u);
  EXPECT_EQ(slots(t[2])[0], 105u);
}

// Keys are hashed word by word with their length. Keys of every length
// still match each other and only each other: a decoy that differs in the
// last byte of the key, or is one byte longer, takes no reply.
TEST_F(ReplyMatch, KeysOfEveryLengthMatchOnlyThemselves) {
  for (std::size_t len = 1; len <= kKeyMax; ++len) {
    SCOPED_TRACE("key length " + std::to_string(len));
    std::vector<LinkEntry> t = present_table(4);
    TableKeys keys(t.size());
    const string key = string(len - 1, 'k') + char('a' + len % 26);
    keys.msgid[1] = key;
    string other = key;
    other.back() = char(other.back() + 1);
    keys.msgid[2] = other;
    if (len < kKeyMax) keys.msgid[3] = key + "k";
    keys.reply[4] = key;
    const Captured c = run_match(t, keys);
    EXPECT_EQ(c.err, "");
    EXPECT_EQ(t[4].replyto, 101u);
    EXPECT_EQ(slots(t[1])[0], 104u);
    EXPECT_EQ(slots(t[2])[0], 0u);
    EXPECT_EQ(slots(t[3])[0], 0u);
  }
}

// The tenth field never takes a new link: nine slots, highest reply first.
TEST_F(ReplyMatch, TwelveRepliesFillNineSlotsHighestFirst) {
  std::vector<LinkEntry> t = present_table(13);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  for (uint32_t m = 2; m <= 13; ++m) keys.reply[m] = " p";
  run_match(t, keys);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{113, 112, 111, 110, 109, 108, 107, 106, 105, 0}));
  EXPECT_EQ(placed_replies(t, 1), (std::vector<uint32_t>{13, 12, 11, 10, 9, 8, 7, 6, 5, 0}));
  for (uint32_t m = 5; m <= 13; ++m) EXPECT_EQ(t[m].replyto, 101u) << m;
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(t[m].replyto, 0u) << m;
}

TEST_F(ReplyMatch, SlotsFromTheHeaderStayTaken) {
  std::vector<LinkEntry> t = present_table(6);
  TableKeys keys(t.size());
  keys.msgid[1] = " full";
  for (int k = 0; k < kReplySlots; ++k) t[1].replies[k] = 900 + uint32_t(k);
  keys.msgid[2] = " two";
  t[2].replies[0] = 800;
  t[2].replies[1] = 801;
  t[2].replies[3] = 803;
  keys.reply[3] = " full";
  for (uint32_t m : {4u, 5u, 6u}) keys.reply[m] = " two";
  run_match(t, keys);
  EXPECT_EQ(t[3].replyto, 0u);
  EXPECT_EQ(placed_replies(t, 1), std::vector<uint32_t>(kReplySlots, 0));
  EXPECT_EQ(slots(t[2]), (std::vector<uint32_t>{800, 801, 106, 803, 105, 104, 0, 0, 0, 0}));
  EXPECT_EQ(placed_replies(t, 2), (std::vector<uint32_t>{0, 0, 6, 0, 5, 4, 0, 0, 0, 0}));
}

TEST_F(ReplyMatch, OnlyPresentUnlinkedLaterRepliesAreLinked) {
  std::vector<LinkEntry> t = present_table(6);
  TableKeys keys(t.size());
  keys.msgid[3] = " p";
  keys.reply[1] = " p";  // earlier than its parent
  keys.reply[3] = " p";  // itself
  keys.reply[4] = " p";
  t[4].replyto = 555;  // already linked in its header
  keys.reply[5] = " p";
  absent(t[5]);
  keys.reply[6] = " p";
  run_match(t, keys);
  EXPECT_EQ(slots(t[3]), (std::vector<uint32_t>{106, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[1].replyto, 0u);
  EXPECT_EQ(t[3].replyto, 0u);
  EXPECT_EQ(t[4].replyto, 555u);
  EXPECT_EQ(t[5].replyto, 0u);
  EXPECT_EQ(t[6].replyto, 103u);
}

TEST_F(ReplyMatch, AbsentParentTakesNoReplies) {
  std::vector<LinkEntry> t = present_table(2);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  absent(t[1]);
  keys.reply[2] = " p";
  run_match(t, keys);
  EXPECT_EQ(t[2].replyto, 0u);
  EXPECT_EQ(slots(t[1]), std::vector<uint32_t>(kReplySlots, 0));
}

TEST_F(ReplyMatch, ReplyWithoutUniqueIdLeavesItsSlotFree) {
  std::vector<LinkEntry> t = present_table(4);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  for (uint32_t m : {2u, 3u, 4u}) keys.reply[m] = " p";
  t[4].umsgid = 0;
  run_match(t, keys);
  EXPECT_EQ(t[4].replyto, 101u);
  EXPECT_EQ(t[3].replyto, 101u);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{103, 102, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(placed_replies(t, 1), (std::vector<uint32_t>{3, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ReplyMatch, ParentWithoutUniqueIdGivesNoReplyTo) {
  std::vector<LinkEntry> t = present_table(3);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  t[1].umsgid = 0;
  keys.reply[2] = " p";
  keys.reply[3] = " p";
  run_match(t, keys);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{103, 102, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[2].replyto, 0u);
  EXPECT_EQ(t[3].replyto, 0u);
}

// A run stopped between rewriting a parent and rewriting its reply leaves
// the parent's slot naming the reply while the reply's reply-to is 0. With
// all slots of the parent taken, the reply still gets its reply-to, and the
// parent's slots stay as they are.
TEST_F(ReplyMatch, ReplyNamedInAFullParentGetsItsReplyTo) {
  std::vector<LinkEntry> t = present_table(13);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  for (int k = 0; k < kReplySlots; ++k) t[1].replies[k] = 900 + uint32_t(k);
  t[1].replies[3] = 110;
  for (uint32_t m = 2; m <= 13; ++m) keys.reply[m] = " p";
  const std::vector<LinkEntry> got = both_matchers(t, keys);
  EXPECT_EQ(slots(got[1]), slots(t[1]));
  EXPECT_EQ(placed_replies(got, 1), std::vector<uint32_t>(kReplySlots, 0));
  for (uint32_t m = 2; m <= 13; ++m) EXPECT_EQ(got[m].replyto, m == 10 ? 101u : 0u) << m;
}

// The same under an own unique id: nine slots of replies and the own id.
TEST_F(ReplyMatch, ReplyNamedInANineSlotParentGetsItsReplyTo) {
  std::vector<LinkEntry> t = present_table(12);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  for (int k = 0; k < 9; ++k) t[1].replies[k] = 112 - uint32_t(k);
  t[1].replies[9] = 101;
  for (uint32_t m = 2; m <= 12; ++m) keys.reply[m] = " p";
  for (uint32_t m = 4; m <= 7; ++m) t[m].replyto = 101;
  const std::vector<LinkEntry> got = both_matchers(t, keys);
  EXPECT_EQ(slots(got[1]), slots(t[1]));
  for (uint32_t m = 2; m <= 12; ++m) EXPECT_EQ(got[m].replyto, m >= 4 ? 101u : 0u) << m;
}

// A parent whose slots 0..8 are taken gets no new reply in the free tenth
// field; a reply that the tenth field names (left there by an older linker)
// still gets its reply-to.
TEST_F(ReplyMatch, TenthFieldTakesNoNewReply) {
  std::vector<LinkEntry> t = present_table(4);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  for (int k = 0; k < 9; ++k) t[1].replies[k] = 900 + uint32_t(k);
  for (uint32_t m = 2; m <= 4; ++m) keys.reply[m] = " p";
  std::vector<LinkEntry> named = t;
  named[1].replies[9] = 103;
  std::vector<LinkEntry> got = both_matchers(t, keys);
  EXPECT_EQ(slots(got[1]), slots(t[1]));
  EXPECT_EQ(placed_replies(got, 1), std::vector<uint32_t>(kReplySlots, 0));
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, 0u) << m;
  got = both_matchers(named, keys);
  EXPECT_EQ(slots(got[1]), slots(named[1]));
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, m == 3 ? 101u : 0u) << m;
}

// With free slots, a reply that a slot already names takes no second slot:
// the parent's links are unchanged, so write-back does not rewrite it.
TEST_F(ReplyMatch, ReplyNamedInAParentWithFreeSlotsTakesNoSecondSlot) {
  std::vector<LinkEntry> t = present_table(3);
  TableKeys keys(t.size());
  keys.msgid[1] = " p";
  t[1].replies[2] = 103;
  keys.reply[3] = " p";
  std::vector<LinkEntry> got = both_matchers(t, keys);
  EXPECT_EQ(slots(got[1]), (std::vector<uint32_t>{0, 0, 103, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(placed_replies(got, 1), std::vector<uint32_t>(kReplySlots, 0));
  EXPECT_EQ(new_slots(got[1]), 0u);
  EXPECT_EQ(got[3].replyto, 101u);

  // New replies around it still take the free slots, highest first.
  std::vector<LinkEntry> four = present_table(4);
  four[1].replies[2] = 103;
  TableKeys keys4(four.size());
  keys4.msgid[1] = " p";
  for (uint32_t m = 2; m <= 4; ++m) keys4.reply[m] = " p";
  got = both_matchers(four, keys4);
  EXPECT_EQ(slots(got[1]), (std::vector<uint32_t>{104, 102, 103, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(placed_replies(got, 1), (std::vector<uint32_t>{4, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, 101u) << m;
}

TEST_F(ReplyMatch, ClearModeEmptiesWorkingLinksOnly) {
  clear_links = 1;
  std::vector<LinkEntry> t = present_table(3);
  TableKeys keys(t.size());
  for (uint32_t m = 1; m <= 3; ++m) {
    keys.msgid[m] = " same";
    keys.reply[m] = " same";
    t[m].replyto = 50 + m;
    for (int k = 0; k < kReplySlots; ++k) t[m].replies[k] = 60 + uint32_t(k);
    t[m].flags |= kEntryHadLinks;
  }
  absent(t[2]);
  KeyIndex index;
  enter_keys(t, keys, &index);
  std::vector<LinkEntry> want = t;
  for (uint32_t m = 1; m <= 3; ++m) {
    want[m].replyto = 0;
    std::memset(want[m].replies, 0, sizeof want[m].replies);
  }
  capture_begin();
  match_replies(t.data(), kPath, 3, index);
  const Captured c = capture_end();
  key_index_free(&index);
  EXPECT_EQ(c.out, progress(kPath, "Clear\r"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(0, std::memcmp(t.data(), want.data(), t.size() * sizeof(LinkEntry)));
}

}  // namespace
