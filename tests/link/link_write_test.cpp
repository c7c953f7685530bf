#include "link/link_write.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "link/reply_match.h"
#include "link/update_holds.h"
#include "link_fixtures.h"
#include "support/capture.h"
#include "support/msgbase_double.h"

namespace {

using std::string;
using Slots = std::vector<uint32_t>;

const char kPath[] = "/mail/echo";
const string kWriteLine = progress(kPath, "Write\r");

// The header of `h` with its eleven link fields set to 0, for comparing
// everything else.
MessageHeader without_links(MessageHeader h) {
  set_header_replyto(h, 0);
  for (int k = 0; k < kReplySlots; ++k) set_header_reply(h, k, 0);
  return h;
}

Slots header_slots(const MessageHeader& h) {
  Slots s;
  for (int k = 0; k < kReplySlots; ++k) s.push_back(header_reply(h, k));
  return s;
}

// An area in the double and the table a scan of it left; tests then set
// the working links as matching would and may change headers "since the scan".
class LinkWrite : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  void make(uint32_t n) {
    area_ = double_make_area(kPath, n);
    table_ = table_from_area(area_);
  }
  // Takes the headers as they stand now as the scanned ones.
  void rescan() { table_ = table_from_area(area_); }
  // Links reply r into slot k of parent p as the linking pass does: the
  // slot and the reply-to are noted as set in this run, and r's parent
  // candidate is p.
  void link(uint32_t p, int k, uint32_t r) {
    table_[p].replies[k] = table_[r].umsgid;
    if (table_[r].umsgid != 0) note_new_slot(table_[p], k);
    table_[r].replyto = table_[p].umsgid;
    if (table_[p].umsgid != 0) table_[r].flags |= kEntryNewReplyto;
    table_[r].parent = p;
  }
  MessageHeader& stored(uint32_t m) { return area_.messages[m - 1].header; }
  // Empties every working link, as clear mode's matching does.
  void clear_working_links() {
    for (LinkEntry& e : table_) {
      e.replyto = 0;
      std::memset(e.replies, 0, sizeof e.replies);
    }
  }

  // Runs write-back on the double's copy of area_, with the calls in `fail` made to fail.
  // A message left open would show as a breach at the area's close.
  Captured run(const std::vector<DoubleCallRecord>& fail = {}) { return run_with_reason(kUpdateRefused, fail); }
  // The same, with failed update opens answered by update_failure as `why`.
  Captured run_with_reason(int32_t why, const std::vector<DoubleCallRecord>& fail, int error = 0) {
    double_reset(area_);
    return run_prepared(why, fail, error);
  }
  // The same after double_reset and the stop signals that the test set up itself.
  Captured run_with_signal() { return run_prepared(kUpdateRefused, {}, 0); }
  Captured run_prepared(int32_t why, const std::vector<DoubleCallRecord>& fail, int error) {
    double_set_update_failure(why, error);
    AreaHandle* area = area_open(kPath, kAreaOpenWord0, kSquishAreaType);
    EXPECT_NE(area, nullptr);
    for (const DoubleCallRecord& f : fail) double_fail(f.kind, f.msgn, f.mode);
    capture_begin();
    write_links(table_.data(), kPath, uint32_t(table_.size() - 1), area);
    Captured c = capture_end();
    area_close(area);
    EXPECT_EQ(double_breaches(), std::vector<string>{});
    EXPECT_FALSE(double_area_is_open());
    return c;
  }
  const MessageHeader& after(uint32_t m) const { return double_area().messages[m - 1].header; }
  bool written(uint32_t m) const { return !double_calls_of(DoubleCall::message_write, m).empty(); }
  bool opened(uint32_t m) const { return !double_calls_of(DoubleCall::message_open, m).empty(); }
  // Message m's header now holds these links, and every other byte as before.
  void expect_header(uint32_t m, uint32_t replyto, const Slots& slots) {
    EXPECT_EQ(header_replyto(after(m)), replyto) << "message " << m;
    EXPECT_EQ(header_slots(after(m)), slots) << "message " << m;
    EXPECT_EQ(0, std::memcmp(without_links(after(m)).bytes, without_links(area_.messages[m - 1].header).bytes,
                             kHeaderSize))
        << "message " << m;
  }

  DoubleArea area_;
  std::vector<LinkEntry> table_;
};

const Slots kFree(kReplySlots, 0);

TEST_F(LinkWrite, NothingChangedOpensNothing) {
  make(3);
  set_header_replyto(stored(2), 7);
  rescan();
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   0/3\n"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(double_calls(), (std::vector<DoubleCallRecord>{{DoubleCall::area_open}, {DoubleCall::area_close}}));
  EXPECT_EQ(total_messages, 3);
  EXPECT_EQ(total_updated, 0);
}

TEST_F(LinkWrite, RewritesChangedHeadersInOrderWithHeaderOnlyCalls) {
  make(4);
  link(1, 0, 3);
  total_messages = 10;
  total_updated = 1;
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   2/4\n"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(double_calls(), (std::vector<DoubleCallRecord>{{DoubleCall::area_open},
                                                           {DoubleCall::area_lock, 1, 3},
                                                           {DoubleCall::message_open, 1, 3},
                                                           {DoubleCall::message_read, 1, 3},
                                                           {DoubleCall::message_write, 1, 3},
                                                           {DoubleCall::message_close, 1, 3},
                                                           {DoubleCall::message_open, 3, 3},
                                                           {DoubleCall::message_read, 3, 3},
                                                           {DoubleCall::message_write, 3, 3},
                                                           {DoubleCall::message_close, 3, 3},
                                                           {DoubleCall::area_unlock},
                                                           {DoubleCall::area_close}}));
  expect_header(1, 0, {1003, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(3, 1001, kFree);
  EXPECT_EQ(total_messages, 14);
  EXPECT_EQ(total_updated, 3);
}

TEST_F(LinkWrite, AbsentEntryIsSkipped) {
  make(2);
  link(1, 0, 2);
  table_[1].flags &= ~kEntryPresent;
  run();
  EXPECT_FALSE(opened(1));
  expect_header(2, 1001, kFree);
}

TEST_F(LinkWrite, ClearModeZeroesTheLinksOfEveryLinkedMessage) {
  clear_links = 1;
  make(8);
  for (uint32_t m : {1u, 2u, 4u, 6u, 8u}) {
    set_header_replyto(stored(m), m == 4 ? 0 : 50 + m);
    set_header_reply(stored(m), m == 4 ? 9 : 0, 60 + m);
  }
  rescan();
  clear_working_links();
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   5/8\n"));
  for (uint32_t m : {1u, 2u, 4u, 6u, 8u}) expect_header(m, 0, kFree);
  for (uint32_t m : {3u, 5u, 7u}) EXPECT_FALSE(opened(m)) << m;
  EXPECT_EQ(total_updated, 5);
}

TEST_F(LinkWrite, ClearModeCopiesOverSlotsFilledSinceTheScan) {
  clear_links = 1;
  make(1);
  set_header_reply(stored(1), 0, 5);
  rescan();
  table_[1].replies[0] = 0;
  set_header_reply(stored(1), 1, 6);  // placed by another program since the scan
  run();
  expect_header(1, 0, kFree);
}

// Failures while rewriting message 1 (parent) of 4; message 3 is its new
// reply. When the parent's rewrite does not happen, the reply's new reply-to
// is withdrawn and the reply is not rewritten, so that it does not point at
// a parent that does not list it.
struct WriteFailure {
  const char* name;
  std::vector<DoubleCallRecord> fail;
  string err;
  bool completed;     // the "Updated" line is printed and the totals grow
  int updated;
  bool parent_written;
  bool reply_opened;
};

const WriteFailure kFailures[] = {
    {"OpenFails", {{DoubleCall::message_open, 1, 3}}, "\nWARNING: (/mail/echo) Open MSG failure. (1)\n", true, 0,
     false, false},
    {"ReReadFails", {{DoubleCall::message_read, 1, 0}}, "\nERROR: (/mail/echo) Read MSG failure.\n", true, 0, false,
     false},
    {"ReReadAndCloseFail",
     {{DoubleCall::message_read, 1, 0}, {DoubleCall::message_close, 1, 0}},
     "\nERROR: (/mail/echo) Read MSG failure.\n\nERROR: (/mail/echo) Close MSG failure.\n",
     false,
     0,
     false,
     false},
    {"WriteFails", {{DoubleCall::message_write, 1, 0}}, "\nERROR: (/mail/echo) Write MSG failure. (1)\n", true, 0,
     false, false},
    {"CloseFailsAfterWrite", {{DoubleCall::message_close, 1, 0}}, "\nERROR: (/mail/echo) Close MSG failure.\n", false,
     1, true, false},
};

void PrintTo(const WriteFailure& c, std::ostream* os) { *os << c.name; }

class LinkWriteFailure : public LinkWrite, public testing::WithParamInterface<WriteFailure> {};

TEST_P(LinkWriteFailure, ReportsAndSkipsOrEnds) {
  const WriteFailure& c = GetParam();
  make(4);
  link(1, 0, 3);
  total_messages = 10;
  total_updated = 1;
  const Captured out = run(c.fail);

  EXPECT_EQ(out.out, kWriteLine + (c.completed ? progress(kPath, "Updated   " + std::to_string(c.updated) + "/4\n") : ""));
  EXPECT_EQ(out.err, c.err);
  EXPECT_EQ(total_messages, c.completed ? 14 : 10);
  EXPECT_EQ(total_updated, c.completed ? 1 + c.updated : 1);
  if (c.parent_written) {
    expect_header(1, 0, {1003, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  } else {
    expect_header(1, 0, kFree);
  }
  EXPECT_EQ(opened(3), c.reply_opened);
  if (c.reply_opened) expect_header(3, 1001, kFree);
  if (c.completed) {
    EXPECT_EQ(table_[3].replyto, c.parent_written ? 1001u : 0u);
  }
}

// A parent whose rewrite fails still has its reply with replies of its own
// rewritten, with reply-to 0, and a reply placed in another parent keeps
// its link.
TEST_F(LinkWrite, FailedParentWithdrawsOnlyItsOwnReplies) {
  make(5);
  link(1, 0, 4);
  link(4, 0, 5);
  link(2, 0, 3);
  const Captured c = run({{DoubleCall::message_write, 1}});
  EXPECT_EQ(c.err, "\nERROR: (/mail/echo) Write MSG failure. (1)\n");
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   4/5\n"));
  expect_header(1, 0, kFree);
  expect_header(4, 0, {1005, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(5, 1004, kFree);
  expect_header(2, 0, {1003, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(3, 1002, kFree);
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkWriteFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<WriteFailure>& p) { return string(p.param.name); });

// Message 2's update open fails. Busy, read-only, out of memory or a lock
// that the file system refuses (the last two reported as such, once,
// instead of as a failed open): every later update would fail the same way,
// so the area's remaining updates are given up at once and counted in one
// line. Message 2's reply 5 is withdrawn, and so is 4's reply 6; the count
// takes every header that the run would have rewritten: 3, 4, 5 and 6. For
// one message only, the rest goes on.
TEST_F(LinkWrite, BusyOrReadOnlyAreaGivesUpTheRemainingUpdates) {
  struct Case {
    int32_t why;
    string err;
    int updated;
  };
  const string open_failure = "\nWARNING: (/mail/echo) Open MSG failure. (2)\n";
  const Case cases[] = {
      {kUpdateBusy, open_failure + "\nWARNING: (/mail/echo) Area locked by another program: 4 more updates given up.\n  Another program held the area's lock for the whole wait of 5 seconds.\n", 1},
      {kUpdateReadOnly, open_failure + "\nWARNING: (/mail/echo) Area cannot be written: 4 more updates given up.\n  The area's files are open for reading only.\n", 1},
      {kUpdateNoMemory,
       "\nERROR: (/mail/echo) Out of memmory.\n"
       "\nWARNING: (/mail/echo) Out of memory: 4 more updates given up.\n",
       1},
      {kUpdateNoLocks,
       "\nERROR: (/mail/echo) Area lock failure: No locks available.\n"
       "\nWARNING: (/mail/echo) Area cannot be locked: 4 more updates given up.\n",
       1},
      {kUpdateRefused, open_failure, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    make(6);
    link(1, 0, 3);
    link(2, 0, 5);
    link(4, 0, 6);
    const Captured out = run_with_reason(c.why, {{DoubleCall::message_open, 2, 3}}, ENOLCK);
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, kWriteLine + progress(kPath, "Updated   " + std::to_string(c.updated) + "/6\n"));
    expect_header(1, 0, {1003, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(table_[5].replyto, 0u);
    EXPECT_FALSE(opened(5));
    for (uint32_t m : {3u, 4u, 6u}) EXPECT_EQ(opened(m), c.why == kUpdateRefused) << m;
  }
}

// Every update open lies inside an area_lock batch that covers it (the
// double notes a breach otherwise), and one hold serves at most
// kBatchHeaders of them.
TEST_F(LinkWrite, UpdatesGoInBatchesOfAtMostTheBatchSize) {
  clear_links = 1;
  const uint32_t n = 3 * kBatchHeaders + 8;
  make(n);
  for (uint32_t m = 1; m <= n; ++m) set_header_replyto(stored(m), 500 + m);
  rescan();
  clear_working_links();
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated " + std::to_string(n) + "/" + std::to_string(n) + "\n"));
  int batches = 0, in_batch = 0, most = 0, opens = 0;
  for (const DoubleCallRecord& r : double_calls()) {
    if (r.kind == DoubleCall::area_lock) {
      ++batches;
      in_batch = 0;
    } else if (r.kind == DoubleCall::message_open) {
      ++opens;
      most = std::max(most, ++in_batch);
    }
  }
  EXPECT_EQ(opens, int(n));
  EXPECT_GE(batches, 4);
  EXPECT_LE(most, kBatchHeaders);
  EXPECT_EQ(double_calls_of(DoubleCall::area_unlock).size(), std::size_t(batches));
}

// A batch's lock that cannot be had is reported as the failed update open
// of its first message; busy, the area's other updates are given up (here
// reply 4 is withdrawn, and counted: the run would have rewritten it).
TEST_F(LinkWrite, FailedBatchLockIsTheFailedOpenOfItsFirstMessage) {
  make(4);
  link(2, 0, 4);
  const Captured c = run_with_reason(kUpdateBusy, {{DoubleCall::area_lock, 2}});
  EXPECT_EQ(c.err,
            "\nWARNING: (/mail/echo) Open MSG failure. (2)\n"
            "\nWARNING: (/mail/echo) Area locked by another program: 1 more updates given up.\n  Another program held the area's lock for the whole wait of 5 seconds.\n");
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   0/4\n"));
  EXPECT_TRUE(double_calls_of(DoubleCall::message_open).empty());
  EXPECT_EQ(table_[4].replyto, 0u);
}

// The lock of a later batch, after earlier batches rewrote their headers,
// turns out busy: the headers before it stay written, the rest are given up
// with one line, and no reply is left pointing at a parent that was not
// rewritten. Pairs (1,2), (3,4), ... are parent and reply, more of them
// than one batch takes; which message starts the failing batch depends on
// the batch limits, so it is read from the calls made.
TEST_F(LinkWrite, BusyLockOfALaterBatchGivesUpTheRest) {
  const uint32_t n = 2 * kBatchHeaders + 6;
  make(n);
  for (uint32_t p = 1; p < n; p += 2) link(p, 0, p + 1);
  std::vector<DoubleCallRecord> fail;
  for (uint32_t m = 2; m <= n; ++m) fail.push_back({DoubleCall::area_lock, m});
  const Captured c = run_with_reason(kUpdateBusy, fail);

  const std::vector<DoubleCallRecord> locks = double_calls_of(DoubleCall::area_lock);
  ASSERT_GE(locks.size(), 2u);
  const uint32_t first_failed = locks.back().msgn;
  ASSERT_GT(first_failed, 1u);
  EXPECT_EQ(c.err.rfind("\nWARNING: (/mail/echo) Open MSG failure. (" + std::to_string(first_failed) + ")\n", 0), 0u)
      << c.err;
  EXPECT_NE(c.err.find("\nWARNING: (/mail/echo) Area locked by another program: "), string::npos) << c.err;
  char updated[32];
  std::snprintf(updated, sizeof updated, "Updated %3u/%u\n", first_failed - 1, n);
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, updated));
  for (uint32_t p = 1; p < n; p += 2) {
    SCOPED_TRACE("pair " + std::to_string(p));
    if (p + 1 < first_failed) {
      expect_header(p, 0, {1000 + p + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      expect_header(p + 1, 1000 + p, kFree);
    } else if (p + 1 == first_failed) {
      // A hold that ran out of time ended between parent and reply: the
      // parent lists the reply, which the next run gives its reply-to.
      expect_header(p, 0, {1000 + p + 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      EXPECT_FALSE(opened(p + 1));
      expect_header(p + 1, 0, kFree);
    } else {
      EXPECT_FALSE(opened(p));
      EXPECT_FALSE(opened(p + 1));
      expect_header(p + 1, 0, kFree);
    }
  }
}

// A stop signal during write-back: the header under way is finished, the
// hold ends at once (the lock is released before anything else happens), no
// further header is opened, and the updates not begun are given up in one
// line that names the signal. Parents 1, 2 and 4 have replies 3, 5 and 6.
TEST_F(LinkWrite, StopSignalFinishesTheHeaderUnderWayAndGivesUpTheRest) {
  struct Case {
    const char* name;
    DoubleCall at;
    uint32_t msgn;
    int sig;
    uint32_t last_written;  // headers 1..last_written are rewritten
    string err;
  };
  const Case cases[] = {
      {"DuringTheFirstOpen", DoubleCall::message_open, 1, SIGINT, 1,
       "\nWARNING: (/mail/echo) Stopped by SIGINT: 5 more updates given up.\n"},
      {"DuringAWrite", DoubleCall::message_write, 3, SIGTERM, 3,
       "\nWARNING: (/mail/echo) Stopped by SIGTERM: 3 more updates given up.\n"},
      {"DuringTheLastClose", DoubleCall::message_close, 6, SIGHUP, 6, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_run_state();
    make(6);
    link(1, 0, 3);
    link(2, 0, 5);
    link(4, 0, 6);
    double_reset(area_);
    double_signal_at(c.at, c.msgn, c.sig);
    const Captured out = run_with_signal();
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(out.out, kWriteLine + progress(kPath, "Updated   " + std::to_string(c.last_written) + "/6\n"));
    for (uint32_t m = 1; m <= 6; ++m) EXPECT_EQ(opened(m), m <= c.last_written) << m;
    // The lock is released right after the close of the last header, and
    // the area's close is all that follows.
    const std::vector<DoubleCallRecord>& calls = double_calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], (DoubleCallRecord{DoubleCall::message_close, c.last_written, kOpenUpdate}));
    EXPECT_EQ(calls[calls.size() - 2].kind, DoubleCall::area_unlock);
    EXPECT_EQ(calls.back().kind, DoubleCall::area_close);
    EXPECT_EQ(stop_reported, c.err.empty() ? 0 : 1);
  }
}

// A batch's lock that cannot be released ends write-back as a failed close.
TEST_F(LinkWrite, FailedBatchUnlockEndsWriteBack) {
  make(4);
  link(1, 0, 3);
  const Captured c = run({{DoubleCall::area_unlock}});
  EXPECT_EQ(c.out, kWriteLine);
  EXPECT_EQ(c.err, "\nERROR: (/mail/echo) Close MSG failure.\n");
  EXPECT_EQ(total_messages, 0);
}

TEST_F(LinkWrite, CloseFailureOnSeventhOfTwentyEndsWriteBack) {
  clear_links = 1;
  make(20);
  for (uint32_t m = 1; m <= 20; ++m) set_header_replyto(stored(m), 500 + m);
  rescan();
  for (uint32_t m = 1; m <= 20; ++m) table_[m].replyto = 0;
  const Captured c = run({{DoubleCall::message_close, 7}});

  EXPECT_EQ(c.out, kWriteLine);
  EXPECT_EQ(c.err, "\nERROR: (/mail/echo) Close MSG failure.\n");
  for (uint32_t m = 1; m <= 7; ++m) expect_header(m, 0, kFree);
  for (uint32_t m = 8; m <= 20; ++m) {
    EXPECT_FALSE(opened(m)) << m;
    expect_header(m, 500 + m, kFree);
  }
  EXPECT_EQ(total_messages, 0);
  EXPECT_EQ(total_updated, 0);
}

TEST_F(LinkWrite, MergeKeepsAReplyTheHeaderAlreadyHolds) {
  make(5);
  link(1, 0, 5);
  set_header_reply(stored(1), 2, 1005);  // placed by another program since the scan
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   2/5\n"));
  EXPECT_TRUE(written(1));
  expect_header(1, 0, {0, 0, 1005, 0, 0, 0, 0, 0, 0, 0});
  expect_header(5, 1001, kFree);
}

TEST_F(LinkWrite, MergeKeepsSlotsAndFillsFreeOnes) {
  make(4);
  set_header_reply(stored(1), 0, 900);
  rescan();
  link(1, 1, 4);
  link(1, 2, 3);
  set_header_reply(stored(1), 1, 901);  // taken since the scan
  run();
  expect_header(1, 0, {900, 901, 1004, 1003, 0, 0, 0, 0, 0, 0});
}

TEST_F(LinkWrite, FullHeaderWithdrawsTheNewReplies) {
  // Message 1 gets replies 5 and 4; reply 5 gets reply 6 of its own. Since
  // the scan, another program filled all ten slots of message 1.
  make(6);
  link(1, 0, 5);
  link(1, 1, 4);
  link(5, 0, 6);
  for (int k = 0; k < kReplySlots; ++k) set_header_reply(stored(1), k, 900 + uint32_t(k));
  const Slots full = header_slots(stored(1));
  const Captured c = run();

  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   3/6\n"));
  EXPECT_EQ(c.err, "");
  expect_header(1, 0, full);
  EXPECT_EQ(table_[1].replies[0], 0u);
  EXPECT_EQ(table_[1].replies[1], 0u);
  // Reply 4 is left alone rather than pointed at a parent that does not list it.
  EXPECT_EQ(table_[4].replyto, 0u);
  EXPECT_FALSE(opened(4));
  // Reply 5 is still rewritten for its own reply, with no reply-to link.
  expect_header(5, 0, {1006, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(6, 1005, kFree);
}

// Since the scan, slots 0..8 of the parent filled; its tenth field is 0,
// with the own-id attribute and without. The new reply is not put there
// (a current writer would overwrite it, or the layer keeps the own id), so
// it is withdrawn and keeps reply-to 0.
TEST_F(LinkWrite, TenthFieldIsNeverFilled) {
  for (const bool own_id : {true, false}) {
    SCOPED_TRACE(own_id ? "attribute set" : "attribute clear");
    make(3);
    put_le32(stored(1).bytes, 0, own_id ? kAttrUidValid : 0);
    rescan();
    link(1, 0, 3);
    for (int k = 0; k < kNewReplySlots; ++k) set_header_reply(stored(1), k, 900 + uint32_t(k));
    const Slots nine = header_slots(stored(1));
    const Captured c = run();
    EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   1/3\n"));
    expect_header(1, 0, nine);
    EXPECT_EQ(table_[3].replyto, 0u);
    EXPECT_FALSE(opened(3));
  }
}

// With the own-id attribute the tenth field is no link: clear mode leaves a
// header whose only nonzero link bytes are the own id alone. Without the
// attribute a value there is an old link and is cleared.
TEST_F(LinkWrite, ClearModeLeavesTheOwnIdAlone) {
  clear_links = 1;
  make(2);
  for (uint32_t m = 1; m <= 2; ++m) set_header_reply(stored(m), kReplySlots - 1, 1000 + m);
  put_le32(stored(1).bytes, 0, kAttrUidValid);
  rescan();
  clear_working_links();
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   1/2\n"));
  EXPECT_FALSE(opened(1));
  expect_header(2, 0, kFree);
}

TEST_F(LinkWrite, FreeWorkingSlotAgainstFullHeaderTouchesOnlyEntryZero) {
  // Message 2 answers message 1 and has no replies of its own; since the
  // scan its header's ten slots were filled.
  make(2);
  link(1, 0, 2);
  for (int k = 0; k < kReplySlots; ++k) set_header_reply(stored(2), k, 900 + uint32_t(k));
  const Slots full = header_slots(stored(2));
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   2/2\n"));
  expect_header(1, 0, {1002, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(2, 1001, full);
  EXPECT_TRUE(all_zero(table_[0]));
}

TEST_F(LinkWrite, FullHeaderWithdrawsAReplyWithoutUniqueId) {
  // Reply 4 takes slot 0; reply 3, which has no unique id, is recorded in
  // slot 1, which stays 0. Since the scan, slots 1..9 of the header filled.
  make(4);
  table_[3].umsgid = 0;
  link(1, 0, 4);
  link(1, 1, 3);
  for (int k = 1; k < kReplySlots; ++k) set_header_reply(stored(1), k, 900 + uint32_t(k));
  run();
  Slots want = header_slots(stored(1));
  want[0] = 1004;
  expect_header(1, 0, want);
  expect_header(4, 1001, kFree);
  EXPECT_EQ(table_[3].replyto, 0u);
  EXPECT_FALSE(opened(3));
}

}  // namespace

namespace {

// Message 3's frame cannot be updated (its lengths lie, say): before any
// header is written it is reported once and taken out of the run, so that
// its parent 1 does not list it and its reply 5 gets no reply-to; 1's other
// reply 2 and the unrelated pair 4/6 are written as usual.
TEST_F(LinkWrite, AFrameThatCannotBeUpdatedIsTakenOutBeforeItsParentIsWritten) {
  make(6);
  link(1, 0, 3);
  link(1, 1, 2);
  link(3, 0, 5);
  link(4, 0, 6);
  area_.messages[2].updatable = false;
  const Captured c = run();
  EXPECT_EQ(c.err, "\nWARNING: (/mail/echo) Open MSG failure. (3)\n");
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   4/6\n"));
  expect_header(1, 0, {1002, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(2, 1001, kFree);
  EXPECT_FALSE(opened(3));
  EXPECT_FALSE(opened(5));
  expect_header(4, 0, {1006, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(6, 1004, kFree);
}

}  // namespace

namespace {

// Messages 2 and 3, linked to 1, were deleted by another program since the
// scan: each failed open has its line, and under --quiet the lines fold into
// one that counts them; the replies keep nothing that their parent does not
// list, and the updates count as left for the next run either way.
TEST_F(LinkWrite, QuietRunCountsTheMessagesAnotherProgramDeletedInOneLine) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "--quiet" : "plain");
    reset_run_state();
    make(4);
    link(1, 0, 4);
    link(1, 1, 3);
    link(1, 2, 2);
    quiet_run = quiet ? 1 : 0;
    const Captured out = run_with_reason(
        kOpenNoMessage, {{DoubleCall::message_open, 2, kOpenUpdate}, {DoubleCall::message_open, 3, kOpenUpdate}});
    EXPECT_EQ(out.err, quiet ? "\nWARNING: (/mail/echo) Open MSG failure: 2 messages that another program deleted or "
                               "moved during the run.\n"
                             : "\nWARNING: (/mail/echo) Open MSG failure. (2)\n"
                               "\nWARNING: (/mail/echo) Open MSG failure. (3)\n");
    EXPECT_EQ(updates_left, 2);
    expect_header(1, 0, {1004, 1003, 1002, 0, 0, 0, 0, 0, 0, 0});
    expect_header(4, 1001, kFree);
  }
}

// A relink's write-back: the links that matching gave a table whose links
// as read it compared them with, on the double.
class RelinkWrite : public LinkWrite {
 protected:
  void SetUp() override {
    LinkWrite::SetUp();
    relink_links = 1;
  }
  // Matches the table of the area as scanned, with MSGID test value m for
  // every message m and the REPLY values `replies` (0: none), as a relink does.
  void relink(const std::vector<unsigned>& replies) {
    rescan();
    TableKeys keys(table_.size());
    for (std::size_t m = 1; m < table_.size(); ++m) {
      keys.msgid[m] = " id " + std::to_string(m);
      if (replies[m - 1] != 0) keys.reply[m] = " id " + std::to_string(replies[m - 1]);
    }
    KeyIndex index;
    enter_keys(table_, keys, &index);
    capture_begin();
    match_replies(table_.data(), kPath, uint32_t(table_.size() - 1), index);
    capture_end();
    key_index_free(&index);
  }
};

// The header gets the relink's links whole: a slot that another program
// filled since the scan goes, unlike in a link run's merge.
TEST_F(RelinkWrite, WritesTheLinksWholeOverTheHeaderAsReRead) {
  make(3);
  set_header_reply(stored(1), 0, 77);
  set_header_reply(stored(1), 1, 78);
  set_header_replyto(stored(2), 99);
  relink({0, 1, 1});
  set_header_reply(stored(1), 2, 55);
  const Captured c = run();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   3/3\n"));
  expect_header(1, 0, {1003, 1002, 0, 0, 0, 0, 0, 0, 0, 0});
  expect_header(2, 1001, kFree);
  expect_header(3, 1001, kFree);
}

// Message 1 lists its reply 3 already and is to list 2 too; 4, which has no
// REPLY, loses a reader's reply-to. When 1 is not rewritten, 2 is not
// given a reply-to that 1 does not list; 3 keeps its own, which 1 still
// lists in the slot that stayed; 4 is rewritten all the same.
TEST_F(RelinkWrite, AParentNotRewrittenLeavesOnlyTheRepliesItListsLinked) {
  for (const bool parent_fails : {false, true}) {
    SCOPED_TRACE(parent_fails);
    make(4);
    set_header_reply(stored(1), 0, 1003);
    set_header_replyto(stored(3), 1001);
    set_header_replyto(stored(4), 1001);
    relink({0, 1, 1, 0});
    std::vector<DoubleCallRecord> fail;
    if (parent_fails) fail.push_back({DoubleCall::message_write, 1, 0});
    const Captured c = run(fail);
    EXPECT_EQ(c.err, parent_fails ? "\nERROR: (/mail/echo) Write MSG failure. (1)\n" : "");
    EXPECT_EQ(c.out, kWriteLine + progress(kPath, parent_fails ? "Updated   1/4\n" : "Updated   3/4\n"));
    expect_header(1, 0, {1003, parent_fails ? 0u : 1002u, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(written(2), !parent_fails);
    expect_header(2, parent_fails ? 0 : 1001, kFree);
    EXPECT_FALSE(opened(3));
    expect_header(4, 0, kFree);
  }
}

}  // namespace
