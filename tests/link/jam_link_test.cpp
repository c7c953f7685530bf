// The rules of linking a JAM area, each shown on a small area in the test
// double and checked on the links that link_area leaves in its headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/area_pass.h"
#include "link/jam_table.h"
#include "link/key_index.h"
#include "link_fixtures.h"
#include "msgbase/jam_links.h"
#include "msgbase/squish_links.h"
#include "support/capture.h"
#include "support/msgbase_double.h"

namespace {

using std::string;

const char kPath[] = "/mail/jam";

// One record of a case: its state, keys and links as stored before the run.
struct Rec {
  char state = 'L';  // 'L' live, 'D' deleted (no message), 'X' damaged (cannot be read)
  string msgid;
  string reply;
  JamLinks links;
};

struct JamCase {
  const char* name;
  uint32_t base;
  std::vector<Rec> recs;
  std::vector<JamLinks> want;  // the links of every record after the run
  string err;                  // standard error of the run
  int updated;                 // the N of "Updated N/M"
};

void PrintTo(const JamCase& c, std::ostream* os) { *os << c.name; }

DoubleArea area_of(const JamCase& c) {
  DoubleArea a = double_make_jam_area(kPath, uint32_t(c.recs.size()), c.base);
  for (std::size_t i = 0; i < c.recs.size(); ++i) {
    const Rec& r = c.recs[i];
    DoubleMessage& m = a.messages[i];
    double_set_jam_keys(a, uint32_t(i + 1), r.msgid, r.reply);
    set_jam_reply_to(m.header, r.links.reply_to);
    set_jam_reply_1st(m.header, r.links.reply_1st);
    set_jam_reply_next(m.header, r.links.reply_next);
    if (r.state != 'L') {
      m.present = false;
      m.absent_why = r.state == 'D' ? kOpenNoMessage : kUpdateRefused;
    }
  }
  return a;
}

JamLinks stored_links(uint32_t m) {
  const MessageHeader& h = double_area().messages[m - 1].header;
  return JamLinks{jam_reply_to(h), jam_reply_1st(h), jam_reply_next(h)};
}

std::string shown(const JamLinks& l) {
  return std::to_string(l.reply_to) + "/" + std::to_string(l.reply_1st) + "/" + std::to_string(l.reply_next);
}

uint32_t live_count(const JamCase& c) {
  uint32_t n = 0;
  for (const Rec& r : c.recs) n += r.state == 'L';
  return n;
}

const JamLinks k0{};
const Rec kDeleted{'D', "", "", {}};

const JamCase kCases[] = {
    {"ReplyGetsItsParentAndTheParentItsChain",
     1,
     {{'L', "1:1/1 a", "", {}}, {'L', "1:1/1 b", "1:1/1 a", {}}},
     {{0, 2, 0}, {1, 0, 0}},
     "",
     2},
    {"ChildrenChainInAscendingNumber",
     1,
     {{'L', "p", "", {}}, {'L', "c1", "p", {}}, {'L', "c2", "p", {}}, {'L', "c3", "p", {}}},
     {{0, 2, 0}, {1, 0, 3}, {1, 0, 4}, {1, 0, 0}},
     "",
     4},
    {"NumbersStartAtTheBase",
     300,
     {{'L', "p", "", {}}, {'L', "", "p", {}}, {'L', "", "p", {}}},
     {{0, 301, 0}, {300, 0, 302}, {300, 0, 0}},
     "",
     3},
    // A reply_to set by a reader is kept, whatever it names; the tree follows it.
    {"AReplyToAlreadySetIsKeptAndStatesTheTree",
     1,
     {{'L', "p", "", {}}, {'L', "q", "", {}}, {'L', "", "p", {2, 0, 0}}, {'L', "", "p", {9, 0, 0}}},
     {{0, 0, 0}, {0, 3, 0}, {2, 0, 0}, {9, 0, 0}},
     "",
     1},
    // The tree is the reply_to links alone: a reply_to naming a later message makes a child of it too.
    {"AReplyToNamingALaterMessageMakesItsChild",
     1,
     {{'L', "", "", {3, 0, 0}}, {'L', "", "", {}}, {'L', "", "", {}}},
     {{3, 0, 0}, k0, {0, 1, 0}},
     "",
     1},
    // A reply_to that names the message itself is a cycle that was there: kept, and reported.
    {"ANumberNamingItselfIsNoChildOfItsOwn",
     1,
     {{'L', "s", "", {1, 1, 0}}, {'L', "", "", {}}},
     {{1, 0, 0}, {0, 0, 0}},
     "\nWARNING: (/mail/jam) Reply cycle: message 1 names itself as its parent; left as it is.\n",
     1},
    {"DeletedMessagesTakeNoPartAndChainsPassThem",
     1,
     {{'L', "p", "", {}}, {'D', "q", "p", {1, 0, 0}}, {'L', "", "p", {}}, {'L', "", "q", {}}},
     {{0, 3, 0}, {1, 0, 0}, {1, 0, 0}, k0},
     "",
     2},
    {"ChainFieldsNamingDeletedMessagesOrInAnotherOrderArePutRight",
     1,
     {{'L', "p", "", {0, 2, 0}}, kDeleted, {'L', "", "", {1, 0, 4}}, {'L', "", "", {1, 0, 3}}, {'L', "", "", {0, 0, 2}}},
     {{0, 3, 0}, k0, {1, 0, 4}, {1, 0, 0}, k0},
     "",
     3},
    // Of the holders of one MSGID the highest keeps it: replies below it find no parent.
    {"HighestHolderKeepsADuplicatedMsgid",
     1,
     {{'L', "", "", {}},
      {'L', "", "", {}},
      {'L', "2:5020/1 dup", "", {}},
      {'L', "", "2:5020/1 dup", {}},
      {'L', "2:5020/1 dup", "", {}},
      {'L', "", "2:5020/1 dup", {}}},
     {k0, k0, k0, k0, {0, 6, 0}, {5, 0, 0}},
     "\nWARNING: (/mail/jam) 1 MSGID dupes: 2:5020/1 dup\n",
     2},
    {"DuplicateWarningsComeHighestKeeperFirstWithTheirCounts",
     1,
     {{'L', "x", "", {}}, {'L', "y", "", {}}, {'L', "x", "", {}}, {'L', "x", "", {}}, {'L', "y", "", {}}},
     {k0, k0, k0, k0, k0},
     "\nWARNING: (/mail/jam) 1 MSGID dupes: y\n\nWARNING: (/mail/jam) 2 MSGID dupes: x\n",
     0},
    {"KeysAreComparedExactly",
     1,
     {{'L', "abc", "", {}}, {'L', "ABC", "", {}}, {'L', "", "abc ", {}}, {'L', "", " abc", {}}, {'L', "", "ABC", {}}},
     {k0, {0, 5, 0}, k0, k0, {2, 0, 0}},
     "",
     2},
    {"AReplyToALaterMessageOrItselfIsNotLinked",
     1,
     {{'L', "", "later", {}}, {'L', "later", "", {}}, {'L', "self", "self", {}}},
     {k0, k0, k0},
     "",
     0},
    {"ADamagedRecordIsCountedAndTakesNoPart",
     1,
     {{'L', "p", "", {}}, {'X', "q", "p", {}}, {'L', "", "p", {}}},
     {{0, 3, 0}, k0, {1, 0, 0}},
     "\nWARNING: (/mail/jam) 1 of 3 messages could not be read (area damaged, or messages deleted during the run).\n"
     "  Not read: message 2.\n",
     2},
    {"NothingToChangeWritesNothing",
     1,
     {{'L', "p", "", {0, 2, 0}}, {'L', "", "p", {1, 0, 0}}},
     {{0, 2, 0}, {1, 0, 0}},
     "",
     0},
};

class JamLink : public testing::TestWithParam<JamCase> {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_P(JamLink, LeavesTheseLinks) {
  const JamCase& c = GetParam();
  double_reset(area_of(c));
  capture_begin();
  EXPECT_EQ(link_area(kPath), 1);
  const Captured out = capture_end();
  EXPECT_EQ(out.err, c.err);
  const string updated = std::to_string(c.updated);
  EXPECT_EQ(out.out, progress(kPath, "Read\r") + progress(kPath, "Link\r") + progress(kPath, "Write\r") +
                         progress(kPath, "Updated " + string(3 - updated.size(), ' ') + updated + "/" +
                                             std::to_string(live_count(c)) + "\n"));
  for (uint32_t m = 1; m <= c.recs.size(); ++m) EXPECT_EQ(shown(stored_links(m)), shown(c.want[m - 1])) << "record " << m;
  EXPECT_EQ(double_calls_of(DoubleCall::message_write).size(), std::size_t(c.updated));
  EXPECT_EQ(double_breaches(), std::vector<string>{});
  EXPECT_EQ(total_messages, int32_t(live_count(c)));
  EXPECT_EQ(total_updated, c.updated);
}

INSTANTIATE_TEST_SUITE_P(Rules, JamLink, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<JamCase>& p) { return string(p.param.name); });

class JamLinkRun : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_F(JamLinkRun, ClearModeZeroesTheLinksOfLiveMessagesOnly) {
  DoubleArea a = double_make_jam_area(kPath, 4);
  set_jam_reply_to(a.messages[0].header, 5);
  set_jam_reply_1st(a.messages[1].header, 6);
  set_jam_reply_next(a.messages[3].header, 7);
  a.messages[3].present = false;
  a.messages[3].absent_why = kOpenNoMessage;
  double_set_jam_keys(a, 2, "p", "");
  double_set_jam_keys(a, 3, "", "p");
  double_reset(a);
  clear_links = 1;
  capture_begin();
  link_area(kPath);
  const Captured out = capture_end();
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(out.out, progress(kPath, "Read\r") + progress(kPath, "Clear\r") + progress(kPath, "Write\r") +
                         progress(kPath, "Updated   2/3\n"));
  EXPECT_EQ(shown(stored_links(1)), "0/0/0");
  EXPECT_EQ(shown(stored_links(2)), "0/0/0");
  EXPECT_EQ(shown(stored_links(3)), "0/0/0");
  EXPECT_EQ(shown(stored_links(4)), "0/0/7");
}

TEST_F(JamLinkRun, AnAreaWithoutLiveMessagesIsEmpty) {
  DoubleArea a = double_make_jam_area(kPath, 2);
  for (DoubleMessage& m : a.messages) {
    m.present = false;
    m.absent_why = kOpenNoMessage;
  }
  double_reset(a);
  capture_begin();
  link_area(kPath);
  const Captured out = capture_end();
  EXPECT_EQ(out.out, progress(kPath, "Read\r") + progress(kPath, "Empty\n"));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(total_messages, 0);
}

TEST_F(JamLinkRun, APathWithBothFormatsIsNotLinked) {
  double_reset(double_make_jam_area(kPath, 2));
  double_set_area_type(kAreaTypeBoth);
  capture_begin();
  EXPECT_EQ(link_area(kPath), 1);
  const Captured out = capture_end();
  EXPECT_EQ(out.out, "");
  EXPECT_EQ(out.err, "\nERROR: (/mail/jam) Both a Squish and a JAM area have this path, area not linked.\n");
  EXPECT_EQ(double_calls(), std::vector<DoubleCallRecord>{});
}

// A parent further back than the values kept in full is compared with its
// MSGID read again; one that cannot be read again is no parent.
TEST_F(JamLinkRun, AParentFarBackIsComparedWithItsValueReadAgain) {
  const uint32_t n = kRecentKeys + 10;
  for (bool reread_fails : {false, true}) {
    SCOPED_TRACE(reread_fails ? "read again fails" : "read again");
    reset_run_state();
    DoubleArea a = double_make_jam_area(kPath, n);
    double_set_jam_keys(a, 1, "old", "");
    double_set_jam_keys(a, 2, "other", "");
    double_set_jam_keys(a, kRecentKeys + 1, "takes the place of message 1's value", "");
    double_set_jam_keys(a, n, "", "old");
    double_reset(a);
    if (reread_fails) double_fail(DoubleCall::message_open, 1, kOpenReread);
    capture_begin();
    link_area(kPath);
    capture_end();
    // The scan's open, the open to read its value again, and (when linked) the update.
    EXPECT_EQ(double_calls_of(DoubleCall::message_open, 1),
              reread_fails ? (std::vector<DoubleCallRecord>{{DoubleCall::message_open, 1, kOpenRead},
                                                            {DoubleCall::message_open, 1, kOpenReread}})
                           : (std::vector<DoubleCallRecord>{{DoubleCall::message_open, 1, kOpenRead},
                                                            {DoubleCall::message_open, 1, kOpenReread},
                                                            {DoubleCall::message_open, 1, kOpenUpdate}}));
    EXPECT_EQ(jam_reply_to(double_area().messages[n - 1].header), reread_fails ? 0u : 1u);
    EXPECT_EQ(double_breaches(), std::vector<string>{});
  }
}

// The values kept in full share a ring of kRecentKeyBytes: once later
// values have filled it, an earlier one counts as not kept even though no
// later entry took its place among the kRecentKeys, and its parent is
// compared with its MSGID read again, as for one further back.
TEST_F(JamLinkRun, AParentWhoseKeptBytesWereOverwrittenIsComparedWithItsValueReadAgain) {
  const std::size_t kLongKey = kKeyMax;
  const uint32_t n = uint32_t(kRecentKeyBytes / kLongKey) + 10;
  ASSERT_LT(n, kRecentKeys);
  reset_run_state();
  DoubleArea a = double_make_jam_area(kPath, n);
  for (uint32_t m = 1; m < n; ++m) {
    string value = std::to_string(m) + " ";
    value.resize(kLongKey, 'x');
    double_set_jam_keys(a, m, value, "");
  }
  string parent = "1 ";
  parent.resize(kLongKey, 'x');
  double_set_jam_keys(a, n, "", parent);
  double_reset(a);
  capture_begin();
  link_area(kPath);
  capture_end();
  EXPECT_EQ(double_calls_of(DoubleCall::message_open, 1),
            (std::vector<DoubleCallRecord>{{DoubleCall::message_open, 1, kOpenRead},
                                           {DoubleCall::message_open, 1, kOpenReread},
                                           {DoubleCall::message_open, 1, kOpenUpdate}}));
  EXPECT_EQ(jam_reply_to(double_area().messages[n - 1].header), 1u);
  EXPECT_EQ(double_breaches(), std::vector<string>{});
}

}  // namespace
