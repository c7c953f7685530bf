// JAM write-back beside other programs and after failures: what is written,
// what is left for the next run, and the lines that say so.
#include "link/link_write.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/message_scan.h"
#include "link/reply_match.h"
#include "link/key_index.h"
#include "link_fixtures.h"
#include "msgbase/jam_links.h"
#include "support/capture.h"
#include "support/msgbase_double.h"

namespace {

using std::string;

const char kPath[] = "/mail/jam";
const string kWriteLine = progress(kPath, "Write\r");

// Four messages: 1 is the parent of 2 and 3, 4 answers 3; every header changes in a first run.
DoubleArea thread_area(uint32_t base = 1) {
  DoubleArea a = double_make_jam_area(kPath, 4, base);
  double_set_jam_keys(a, 1, "one", "");
  double_set_jam_keys(a, 2, "two", "one");
  double_set_jam_keys(a, 3, "three", "one");
  double_set_jam_keys(a, 4, "", "three");
  return a;
}

std::string links_of(uint32_t m) {
  const MessageHeader& h = double_area().messages[m - 1].header;
  return std::to_string(jam_reply_to(h)) + "/" + std::to_string(jam_reply_1st(h)) + "/" +
         std::to_string(jam_reply_next(h));
}

class JamWrite : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }

  // Scans and matches the area in the double (quietly), so that a test can
  // change it as another program would before write-back runs.
  void scan(const DoubleArea& a) {
    double_reset(a);
    area_ = area_open(kPath, kAreaOpenWord0, kJamAreaType);
    ASSERT_NE(area_, nullptr);
    table_ = std::vector<JamEntry>(a.messages.size() + 1);
    KeyIndex keys;
    ASSERT_TRUE(key_index_new(&keys, area_, kJamAreaType, uint32_t(a.messages.size())));
    capture_begin();
    live_ = scan_messages(table_.data(), kPath, uint32_t(a.messages.size()), area_, keys);
    match_replies(table_.data(), kPath, uint32_t(a.messages.size()), message_uid(area_, 1), keys);
    capture_end();
    key_index_free(&keys);
  }
  Captured write(const std::vector<DoubleCallRecord>& fail = {}, int32_t why = kUpdateRefused) {
    for (const DoubleCallRecord& f : fail) double_fail(f.kind, f.msgn, f.mode);
    double_set_update_failure(why);
    capture_begin();
    write_links(table_.data(), kPath, uint32_t(table_.size() - 1), uint32_t(live_), area_);
    Captured c = capture_end();
    area_close(area_);
    EXPECT_EQ(double_breaches(), std::vector<string>{});
    return c;
  }

  AreaHandle* area_ = nullptr;
  std::vector<JamEntry> table_;
  int64_t live_ = 0;
};

TEST_F(JamWrite, WritesTheChangedHeadersUnderOneHold) {
  scan(thread_area());
  const Captured c = write();
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   4/4\n"));
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(links_of(1), "0/2/0");
  EXPECT_EQ(links_of(2), "1/0/3");
  EXPECT_EQ(links_of(3), "1/4/0");
  EXPECT_EQ(links_of(4), "3/0/0");
  EXPECT_EQ(double_calls_of(DoubleCall::area_lock), (std::vector<DoubleCallRecord>{{DoubleCall::area_lock, 1, 4}}));
  EXPECT_EQ(total_updated, 4);
}

// Another program rewrote a header's links, or moved or deleted the message,
// between the scan and its update: that header is left alone and counted.
TEST_F(JamWrite, HeadersChangedByAnotherProgramAreLeftForTheNextRun) {
  scan(thread_area());
  set_jam_reply_next(double_message(2).header, 77);   // another linker wrote message 2
  double_message(3).present = false;                  // message 3 moved: the layer refuses it
  const Captured c = write();
  EXPECT_EQ(c.err, "\nWARNING: (/mail/jam) 2 headers were changed by another program during the run: left for the next run.\n");
  EXPECT_EQ(c.out, kWriteLine + progress(kPath, "Updated   2/4\n"));
  EXPECT_EQ(links_of(2), "0/0/77");
  EXPECT_TRUE(double_calls_of(DoubleCall::message_write, 2).empty());
  EXPECT_EQ(links_of(1), "0/2/0");
  EXPECT_EQ(links_of(4), "3/0/0");
}

struct FailureCase {
  const char* name;
  std::vector<DoubleCallRecord> fail;
  int32_t why;
  string err;
  string out;   // "" = no Updated line
  std::vector<string> links;  // of messages 1..4 afterwards
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"WriteFails",
     {{DoubleCall::message_write, 2}},
     kUpdateRefused,
     "\nERROR: (/mail/jam) Write MSG failure. (2)\n",
     "Updated   3/4\n",
     {"0/2/0", "0/0/0", "1/4/0", "3/0/0"}},
    {"ReadFails",
     {{DoubleCall::message_read, 3, kOpenUpdate}},
     kUpdateRefused,
     "\nERROR: (/mail/jam) Read MSG failure.\n",
     "Updated   3/4\n",
     {"0/2/0", "1/0/3", "0/0/0", "3/0/0"}},
    {"BusyGivesUpTheRest",
     {{DoubleCall::area_lock}},
     kUpdateBusy,
     "\nWARNING: (/mail/jam) Open MSG failure. (1)\n"
     "\nWARNING: (/mail/jam) Area locked by another program: 3 more updates given up.\n"
     "  Another program held the area's lock for the whole wait of 5 seconds.\n",
     "Updated   0/4\n",
     {"0/0/0", "0/0/0", "0/0/0", "0/0/0"}},
    {"CloseFailsEndsWriteBack",
     {{DoubleCall::message_close, 2, kOpenUpdate}},
     kUpdateRefused,
     "\nERROR: (/mail/jam) Close MSG failure.\n",
     "",
     {"0/2/0", "1/0/3", "0/0/0", "0/0/0"}},
};

class JamWriteFailure : public JamWrite, public testing::WithParamInterface<FailureCase> {};

TEST_P(JamWriteFailure, IsReportedAndLeavesWhatTheNextRunPutsRight) {
  const FailureCase& c = GetParam();
  scan(thread_area());
  const Captured out = write(c.fail, c.why);
  EXPECT_EQ(out.err, c.err);
  EXPECT_EQ(out.out, kWriteLine + (c.out.empty() ? "" : progress(kPath, c.out)));
  for (uint32_t m = 1; m <= 4; ++m) EXPECT_EQ(links_of(m), c.links[m - 1]) << "message " << m;
  EXPECT_EQ(total_messages, c.out.empty() ? 0 : 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, JamWriteFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& p) { return string(p.param.name); });

// The lines about one message name it by its JAM number, as readers show
// it, not by its record.
TEST_F(JamWrite, FailureLinesGiveTheMessageNumber) {
  const struct {
    DoubleCallRecord fail;
    int32_t why;
    string err;
  } cases[] = {
      {{DoubleCall::message_write, 2, kOpenUpdate}, kUpdateRefused, "\nERROR: (/mail/jam) Write MSG failure. (1002)\n"},
      {{DoubleCall::area_lock}, kUpdateBusy,
       "\nWARNING: (/mail/jam) Open MSG failure. (1001)\n"
       "\nWARNING: (/mail/jam) Area locked by another program: 3 more updates given up.\n"
     "  Another program held the area's lock for the whole wait of 5 seconds.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    scan(thread_area(1001));
    EXPECT_EQ(write({c.fail}, c.why).err, c.err);
  }
}

}  // namespace
