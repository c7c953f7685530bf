#include "link/reply_match.h"

#include <gtest/gtest.h>

#include "link/reply_match_nested.h"

#include <string>
#include <vector>

#include "link_fixtures.h"
#include "support/capture.h"

namespace {

using std::string;

const char kPath[] = "/mail/echo";

// A table of n present messages, message m with unique id 100 + m and no keys.
std::vector<LinkEntry> present_table(uint32_t n) {
  std::vector<LinkEntry> t = zero_table(n);
  for (uint32_t m = 1; m <= n; ++m) {
    t[m].present = 1;
    t[m].umsgid = 100 + m;
  }
  return t;
}

Captured run_match(std::vector<LinkEntry>& t) {
  capture_begin();
  match_replies(t.data(), kPath, uint32_t(t.size() - 1));
  return capture_end();
}

std::vector<uint32_t> slots(const LinkEntry& e) { return {e.replies, e.replies + kReplySlots}; }
std::vector<uint32_t> msgns(const LinkEntry& e) { return {e.reply_msgn, e.reply_msgn + kReplySlots}; }

class ReplyMatch : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_F(ReplyMatch, SingleMessageLinksNothing) {
  std::vector<LinkEntry> t = present_table(1);
  set_key(t[1].msgid, " a");
  set_key(t[1].reply, " a");
  const std::vector<LinkEntry> before = t;
  const Captured c = run_match(t);
  EXPECT_EQ(c.out, progress(kPath, "Link\r"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(0, std::memcmp(t.data(), before.data(), t.size() * sizeof(LinkEntry)));
}

TEST_F(ReplyMatch, HighestHolderKeepsADuplicatedMsgid) {
  std::vector<LinkEntry> t = present_table(10);
  set_key(t[3].msgid, " 1:1/1 dup");
  set_key(t[8].msgid, " 1:1/1 dup");
  set_key(t[5].reply, " 1:1/1 dup");
  set_key(t[9].reply, " 1:1/1 dup");
  const Captured c = run_match(t);
  EXPECT_EQ(c.err, "\nWARNING: (/mail/echo) 1 MSGID dupes: 1:1/1 dup\n");
  EXPECT_EQ(t[3].msgid[0], '\0');
  EXPECT_STREQ(t[8].msgid, " 1:1/1 dup");
  EXPECT_EQ(t[9].replyto, 108u);
  EXPECT_EQ(slots(t[8]), (std::vector<uint32_t>{109, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[5].replyto, 0u);
  EXPECT_EQ(slots(t[3]), std::vector<uint32_t>(kReplySlots, 0));
}

TEST_F(ReplyMatch, DuplicateWarningsCountOthersAndComeHighestKeeperFirst) {
  std::vector<LinkEntry> t = present_table(7);
  for (uint32_t m : {1u, 4u, 6u}) set_key(t[m].msgid, " x");
  for (uint32_t m : {2u, 7u}) set_key(t[m].msgid, " y");
  t[1].present = 0;  // presence does not matter to the duplicate pass
  const Captured c = run_match(t);
  EXPECT_EQ(c.err,
            "\nWARNING: (/mail/echo) 1 MSGID dupes: y\n"
            "\nWARNING: (/mail/echo) 2 MSGID dupes: x\n");
  for (uint32_t m : {1u, 2u, 4u}) EXPECT_EQ(t[m].msgid[0], '\0') << m;
  EXPECT_STREQ(t[6].msgid, " x");
  EXPECT_STREQ(t[7].msgid, " y");
}

// A MSGID comes from any poster: its control bytes are shown escaped in the
// warning, so that it stays one line of printable text, while the keys are
// still compared as stored. Both matchers print it alike.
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
    set_key(t[1].msgid, row.key);
    set_key(t[2].msgid, row.key);
    set_key(t[3].reply, row.key);
    const Captured c = run_match(t);
    EXPECT_EQ(c.err, want);
    EXPECT_EQ(t[3].replyto, 102u);
    EXPECT_EQ(t[2].msgid, row.key);

    std::vector<LinkEntry> nested = present_table(2);
    set_key(nested[1].msgid, row.key);
    set_key(nested[2].msgid, row.key);
    capture_begin();
    remove_duplicate_msgids_nested(nested.data(), kPath, 2);
    EXPECT_EQ(capture_end().err, want);
  }
}

TEST_F(ReplyMatch, KeysDifferingInCaseOrSpacesAreDifferent) {
  std::vector<LinkEntry> t = present_table(6);
  set_key(t[1].msgid, " abc");
  set_key(t[2].msgid, " ABC");
  set_key(t[3].msgid, " abc ");
  set_key(t[4].msgid, "abc");
  set_key(t[5].reply, " ABC");
  set_key(t[6].reply, "abc ");
  const Captured c = run_match(t);
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(t[5].replyto, 102u);
  EXPECT_EQ(t[6].replyto, 0u);
  EXPECT_EQ(slots(t[2])[0], 105u);
}

// Keys are hashed word by word up to their NUL. Keys of every length, with
// different bytes behind their NULs (0x01 bytes, which a search for the
// NUL byte can mistake for NULs, and 0xFF bytes), still match each other and
// only each other: a decoy that differs in the last byte of the key, or is
// one byte longer, takes no reply.
TEST_F(ReplyMatch, KeysOfEveryLengthMatchWhateverFollowsTheirNul) {
  for (std::size_t len = 1; len < sizeof(LinkEntry::msgid); ++len) {
    SCOPED_TRACE("key length " + std::to_string(len));
    std::vector<LinkEntry> t = present_table(4);
    const string key = string(len - 1, 'k') + char('a' + len % 26);
    auto put = [](char* field, const string& value, char fill) {
      std::memset(field, fill, sizeof(LinkEntry::msgid));
      std::memcpy(field, value.c_str(), value.size() + 1);
    };
    put(t[1].msgid, key, '\x01');
    string other = key;
    other.back() = char(other.back() + 1);
    put(t[2].msgid, other, '\0');
    if (len + 1 < sizeof(LinkEntry::msgid)) put(t[3].msgid, key + "k", '\x01');
    put(t[4].reply, key, '\xFF');
    const Captured c = run_match(t);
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
  set_key(t[1].msgid, " p");
  for (uint32_t m = 2; m <= 13; ++m) set_key(t[m].reply, " p");
  run_match(t);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{113, 112, 111, 110, 109, 108, 107, 106, 105, 0}));
  EXPECT_EQ(msgns(t[1]), (std::vector<uint32_t>{13, 12, 11, 10, 9, 8, 7, 6, 5, 0}));
  for (uint32_t m = 5; m <= 13; ++m) EXPECT_EQ(t[m].replyto, 101u) << m;
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(t[m].replyto, 0u) << m;
}

TEST_F(ReplyMatch, SlotsFromTheHeaderStayTaken) {
  std::vector<LinkEntry> t = present_table(6);
  set_key(t[1].msgid, " full");
  for (int k = 0; k < kReplySlots; ++k) t[1].replies[k] = 900 + uint32_t(k);
  set_key(t[2].msgid, " two");
  t[2].replies[0] = 800;
  t[2].replies[1] = 801;
  t[2].replies[3] = 803;
  set_key(t[3].reply, " full");
  for (uint32_t m : {4u, 5u, 6u}) set_key(t[m].reply, " two");
  run_match(t);
  EXPECT_EQ(t[3].replyto, 0u);
  EXPECT_EQ(msgns(t[1]), std::vector<uint32_t>(kReplySlots, 0));
  EXPECT_EQ(slots(t[2]), (std::vector<uint32_t>{800, 801, 106, 803, 105, 104, 0, 0, 0, 0}));
  EXPECT_EQ(msgns(t[2]), (std::vector<uint32_t>{0, 0, 6, 0, 5, 4, 0, 0, 0, 0}));
}

TEST_F(ReplyMatch, OnlyPresentUnlinkedLaterRepliesAreLinked) {
  std::vector<LinkEntry> t = present_table(6);
  set_key(t[3].msgid, " p");
  set_key(t[1].reply, " p");  // earlier than its parent
  set_key(t[3].reply, " p");  // itself
  set_key(t[4].reply, " p");
  t[4].replyto = 555;  // already linked in its header
  set_key(t[5].reply, " p");
  t[5].present = 0;
  set_key(t[6].reply, " p");
  run_match(t);
  EXPECT_EQ(slots(t[3]), (std::vector<uint32_t>{106, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[1].replyto, 0u);
  EXPECT_EQ(t[3].replyto, 0u);
  EXPECT_EQ(t[4].replyto, 555u);
  EXPECT_EQ(t[5].replyto, 0u);
  EXPECT_EQ(t[6].replyto, 103u);
}

TEST_F(ReplyMatch, AbsentParentTakesNoReplies) {
  std::vector<LinkEntry> t = present_table(2);
  set_key(t[1].msgid, " p");
  t[1].present = 0;
  set_key(t[2].reply, " p");
  run_match(t);
  EXPECT_EQ(t[2].replyto, 0u);
  EXPECT_EQ(slots(t[1]), std::vector<uint32_t>(kReplySlots, 0));
}

TEST_F(ReplyMatch, ReplyWithoutUniqueIdLeavesItsSlotFree) {
  std::vector<LinkEntry> t = present_table(4);
  set_key(t[1].msgid, " p");
  for (uint32_t m : {2u, 3u, 4u}) set_key(t[m].reply, " p");
  t[4].umsgid = 0;
  run_match(t);
  EXPECT_EQ(t[4].replyto, 101u);
  EXPECT_EQ(t[3].replyto, 101u);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{103, 102, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(msgns(t[1]), (std::vector<uint32_t>{3, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(ReplyMatch, ParentWithoutUniqueIdGivesNoReplyTo) {
  std::vector<LinkEntry> t = present_table(3);
  set_key(t[1].msgid, " p");
  t[1].umsgid = 0;
  set_key(t[2].reply, " p");
  set_key(t[3].reply, " p");
  run_match(t);
  EXPECT_EQ(slots(t[1]), (std::vector<uint32_t>{103, 102, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[2].replyto, 0u);
  EXPECT_EQ(t[3].replyto, 0u);
}

// The table after link mode, once through match_replies and once through
// the nested fallback, which must agree case by case.
std::vector<std::vector<LinkEntry>> both_matchers(const std::vector<LinkEntry>& t) {
  std::vector<LinkEntry> linear = t, nested = t;
  run_match(linear);
  capture_begin();
  remove_duplicate_msgids_nested(nested.data(), kPath, uint32_t(nested.size() - 1));
  link_replies_nested(nested.data(), uint32_t(nested.size() - 1));
  capture_end();
  return {linear, nested};
}

// A run stopped between rewriting a parent and rewriting its reply leaves
// the parent's slot naming the reply while the reply's reply-to is 0. With
// all slots of the parent taken, the reply still gets its reply-to, and the
// parent's slots stay as they are.
TEST_F(ReplyMatch, ReplyNamedInAFullParentGetsItsReplyTo) {
  std::vector<LinkEntry> t = present_table(13);
  set_key(t[1].msgid, " p");
  for (int k = 0; k < kReplySlots; ++k) t[1].replies[k] = t[1].orig_replies[k] = 900 + uint32_t(k);
  t[1].replies[3] = t[1].orig_replies[3] = 110;
  for (uint32_t m = 2; m <= 13; ++m) set_key(t[m].reply, " p");
  for (const std::vector<LinkEntry>& got : both_matchers(t)) {
    EXPECT_EQ(slots(got[1]), slots(t[1]));
    EXPECT_EQ(msgns(got[1]), std::vector<uint32_t>(kReplySlots, 0));
    for (uint32_t m = 2; m <= 13; ++m) EXPECT_EQ(got[m].replyto, m == 10 ? 101u : 0u) << m;
  }
}

// The same under an own unique id: nine slots of replies and the own id.
TEST_F(ReplyMatch, ReplyNamedInANineSlotParentGetsItsReplyTo) {
  std::vector<LinkEntry> t = present_table(12);
  set_key(t[1].msgid, " p");
  for (int k = 0; k < 9; ++k) t[1].replies[k] = t[1].orig_replies[k] = 112 - uint32_t(k);
  t[1].replies[9] = t[1].orig_replies[9] = 101;
  for (uint32_t m = 2; m <= 12; ++m) set_key(t[m].reply, " p");
  for (uint32_t m = 4; m <= 7; ++m) t[m].replyto = t[m].orig_replyto = 101;
  for (const std::vector<LinkEntry>& got : both_matchers(t)) {
    EXPECT_EQ(slots(got[1]), slots(t[1]));
    for (uint32_t m = 2; m <= 12; ++m) EXPECT_EQ(got[m].replyto, m >= 4 ? 101u : 0u) << m;
  }
}

// A parent whose slots 0..8 are taken gets no new reply in the free tenth
// field, in either matcher; a reply that the tenth field names (left there
// by an older linker) still gets its reply-to.
TEST_F(ReplyMatch, TenthFieldTakesNoNewReply) {
  std::vector<LinkEntry> t = present_table(4);
  set_key(t[1].msgid, " p");
  for (int k = 0; k < 9; ++k) t[1].replies[k] = t[1].orig_replies[k] = 900 + uint32_t(k);
  for (uint32_t m = 2; m <= 4; ++m) set_key(t[m].reply, " p");
  std::vector<LinkEntry> named = t;
  named[1].replies[9] = named[1].orig_replies[9] = 103;
  for (const std::vector<LinkEntry>& got : both_matchers(t)) {
    EXPECT_EQ(slots(got[1]), slots(t[1]));
    EXPECT_EQ(msgns(got[1]), std::vector<uint32_t>(kReplySlots, 0));
    for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, 0u) << m;
  }
  for (const std::vector<LinkEntry>& got : both_matchers(named)) {
    EXPECT_EQ(slots(got[1]), slots(named[1]));
    for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, m == 3 ? 101u : 0u) << m;
  }
}

// With free slots, a reply that a slot already names takes no second slot:
// the parent's links are unchanged, so write-back does not rewrite it.
TEST_F(ReplyMatch, ReplyNamedInAParentWithFreeSlotsTakesNoSecondSlot) {
  std::vector<LinkEntry> t = present_table(3);
  set_key(t[1].msgid, " p");
  t[1].replies[2] = t[1].orig_replies[2] = 103;
  set_key(t[3].reply, " p");
  for (const std::vector<LinkEntry>& got : both_matchers(t)) {
    EXPECT_EQ(slots(got[1]), (std::vector<uint32_t>{0, 0, 103, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(msgns(got[1]), std::vector<uint32_t>(kReplySlots, 0));
    EXPECT_EQ(got[3].replyto, 101u);
  }

  // New replies around it still take the free slots, highest first.
  set_key(t[2].reply, " p");
  std::vector<LinkEntry> four = present_table(4);
  std::memcpy(static_cast<void*>(four.data()), t.data(), t.size() * sizeof(LinkEntry));
  set_key(four[4].reply, " p");
  for (const std::vector<LinkEntry>& got : both_matchers(four)) {
    EXPECT_EQ(slots(got[1]), (std::vector<uint32_t>{104, 102, 103, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(msgns(got[1]), (std::vector<uint32_t>{4, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m].replyto, 101u) << m;
  }
}

TEST_F(ReplyMatch, ClearModeEmptiesWorkingLinksOnly) {
  clear_links = 1;
  std::vector<LinkEntry> t = present_table(3);
  for (uint32_t m = 1; m <= 3; ++m) {
    set_key(t[m].msgid, " same");
    set_key(t[m].reply, " same");
    t[m].replyto = t[m].orig_replyto = 50 + m;
    for (int k = 0; k < kReplySlots; ++k) t[m].replies[k] = t[m].orig_replies[k] = t[m].reply_msgn[k] = 60 + uint32_t(k);
  }
  t[2].present = 0;
  std::vector<LinkEntry> want = t;
  for (uint32_t m = 1; m <= 3; ++m) {
    want[m].replyto = 0;
    std::memset(want[m].replies, 0, sizeof want[m].replies);
  }
  const Captured c = run_match(t);
  EXPECT_EQ(c.out, progress(kPath, "Clear\r"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(0, std::memcmp(t.data(), want.data(), t.size() * sizeof(LinkEntry)));
}

}  // namespace
