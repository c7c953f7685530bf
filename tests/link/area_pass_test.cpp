#include "link/area_pass.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "link_fixtures.h"
#include "support/address_limit.h"
#include "support/capture.h"
#include "support/msgbase_double.h"

namespace {

using std::string;

const char kPath[] = "/mail/echo";

struct AreaPassCase {
  const char* name;
  int32_t count;        // what message_count answers
  uint32_t stored;      // messages held by the double
  std::vector<DoubleCallRecord> fail;
  string out;
  string err;
  int result;
  std::size_t closes;   // area_close calls made
  std::size_t opens;    // message_open calls made
  int32_t messages;     // added to total_messages
};

// A count whose n + 1 entries no machine can hold.
const int32_t kHugeCount = int32_t(0xFFFFFFFEu);

const AreaPassCase kCases[] = {
    {"OpenFails", 1, 1, {{DoubleCall::area_open}}, "", "\nERROR: (/mail/echo) MSGAPI open area failure.\n  /mail/echo.sqd: Input/output error\n", 1, 0, 0,
     0},
    // The area is closed after a failed count too, so no handle outlives the pass.
    {"CountFails", 1, 1, {{DoubleCall::message_count}}, "",
     "\nERROR: (/mail/echo) MSGAPI get number of messages failure.\n", 0, 1, 0, 0},
    {"Empty", 0, 0, {}, progress(kPath, "Empty\n"), "", 1, 1, 0, 0},
    {"EmptyCloseFails", 0, 0, {{DoubleCall::area_close}}, progress(kPath, "Empty\n"),
     "\nERROR: (/mail/echo) MSGAPI close area failure.\n", 0, 1, 0, 0},
    {"TableTooLarge", kHugeCount, 0, {}, "", "\nERROR: (/mail/echo) Out of memmory.\n", 1, 1, 0, 0},
    {"TableTooLargeCloseFails", kHugeCount, 0, {{DoubleCall::area_close}}, "",
     "\nERROR: (/mail/echo) Out of memmory.\n\nERROR: MSGAPI close area failure.\n", 0, 1, 0, 0},
    {"ScanStops", 3, 3, {{DoubleCall::message_read, 2}, {DoubleCall::message_close, 2}}, progress(kPath, "Read\r"),
     "\nERROR: (/mail/echo) Read MSG failure.\n\nERROR: (/mail/echo) Close MSG failure.\n", 1, 1, 2, 0},
    {"Completes", 2, 2, {}, progress(kPath, "Read\r") + progress(kPath, "Link\r") + progress(kPath, "Write\r") +
     progress(kPath, "Updated   0/2\n"), "", 1, 1, 2, 2},
    {"FinalCloseFails", 2, 2, {{DoubleCall::area_close}}, progress(kPath, "Read\r") + progress(kPath, "Link\r") +
     progress(kPath, "Write\r") + progress(kPath, "Updated   0/2\n"),
     "\nERROR: (/mail/echo) MSGAPI close area failure.\n", 0, 1, 2, 2},
};

// Standard error without the note that AddressSanitizer prints when it lets
// an impossible allocation answer null ("==PID==WARNING: AddressSanitizer
// failed to allocate ... bytes"); the program's own lines are kept.
string without_sanitizer_notes(const string& err) {
  string kept;
  std::size_t start = 0;
  while (start < err.size()) {
    std::size_t end = err.find('\n', start);
    end = end == string::npos ? err.size() : end + 1;
    const string line = err.substr(start, end - start);
    if (!(line.rfind("==", 0) == 0 && line.find("AddressSanitizer failed to allocate") != string::npos)) kept += line;
    start = end;
  }
  return kept;
}

void PrintTo(const AreaPassCase& c, std::ostream* os) { *os << c.name; }

class AreaPass : public testing::TestWithParam<AreaPassCase> {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

// Runs case `c` and checks every expectation of it.
void run_case(const AreaPassCase& c) {
  DoubleArea a = double_make_area(kPath, c.stored);
  a.count = c.count;
  double_reset(a);
  for (const DoubleCallRecord& f : c.fail) double_fail(f.kind, f.msgn, f.mode);

  capture_begin();
  const int result = link_area(kPath);
  const Captured out = capture_end();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(out.out, c.out);
  EXPECT_EQ(without_sanitizer_notes(out.err), c.err);
  EXPECT_EQ(double_calls_of(DoubleCall::area_close).size(), c.closes);
  EXPECT_EQ(double_calls_of(DoubleCall::message_open).size(), c.opens);
  EXPECT_FALSE(double_area_is_open());
  EXPECT_EQ(double_breaches(), std::vector<string>{});
  EXPECT_EQ(total_messages, c.messages);
  EXPECT_EQ(total_updated, 0);
}

// Headroom of the address space left to a case whose table must not fit.
constexpr std::size_t kTableHeadroom = std::size_t(64) << 20;

// A table that cannot be had runs in a child whose address space is limited,
// so that its allocation fails whatever the kernel's overcommit setting; the
// child's failures are printed there and its exit status carries them back.
// Under AddressSanitizer, which reserves more address space than such a
// limit allows, the impossible size alone makes the allocation answer null.
TEST_P(AreaPass, ReportsAndAnswers) {
  const AreaPassCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  const bool limited = false;
#else
  const bool limited = c.count == kHugeCount;
#endif
  if (!limited) {
    run_case(c);
    return;
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!limit_address_space(kTableHeadroom)) _exit(kChildNoLimit);
    run_case(c);
    end_test_child();
  }
  expect_child_passed(pid);
}

INSTANTIATE_TEST_SUITE_P(Cases, AreaPass, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AreaPassCase>& p) { return string(p.param.name); });

class AreaPassRun : public testing::Test {
 protected:
  void SetUp() override { reset_run_state(); }
  void TearDown() override { reset_run_state(); }
};

TEST_F(AreaPassRun, LongPathIsPrintedWhole) {
  const string path = "/var/spool/fido/echomail/a.long.echo.tag";
  ASSERT_GT(path.size(), 30u);
  for (const int32_t count : {0, 1}) {
    double_reset(double_make_area(path, uint32_t(count)));
    capture_begin();
    EXPECT_EQ(link_area(path.c_str()), 1);
    const Captured out = capture_end();
    EXPECT_EQ(out.out, count == 0 ? path + " Empty\n"
                                  : path + " Read\r" + path + " Link\r" + path + " Write\r" + path +
                                        " Updated   0/1\n");
  }
}

// 120 messages, each with its own MSGID; message 57 answers message 12.
TEST_F(AreaPassRun, LinksOneReplyEndToEnd) {
  DoubleArea a = double_make_area(kPath, 120);
  for (uint32_t m = 1; m <= 120; ++m) a.messages[m - 1].control = "\x01MSGID: 2:5020/1 " + std::to_string(m);
  a.messages[56].control += "\x01REPLY: 2:5020/1 12";
  double_reset(a);
  capture_begin();
  EXPECT_EQ(link_area(kPath), 1);
  const Captured out = capture_end();

  EXPECT_EQ(out.out, progress(kPath, "Read\r") + progress(kPath, "Link\r") + progress(kPath, "Write\r") +
                         progress(kPath, "Updated   2/120\n"));
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(header_reply(double_area().messages[11].header, 0), 1057u);
  EXPECT_EQ(header_replyto(double_area().messages[56].header), 1012u);
  EXPECT_EQ(double_calls_of(DoubleCall::message_write).size(), 2u);
  EXPECT_EQ(double_breaches(), std::vector<string>{});
  EXPECT_EQ(total_messages, 120);
  EXPECT_EQ(total_updated, 2);
}

TEST_F(AreaPassRun, ClearModeRemovesTheLinks) {
  clear_links = 1;
  DoubleArea a = double_make_area(kPath, 3);
  set_header_reply(a.messages[0].header, 0, 1003);
  set_header_replyto(a.messages[2].header, 1001);
  double_reset(a);
  capture_begin();
  EXPECT_EQ(link_area(kPath), 1);
  const Captured out = capture_end();
  EXPECT_EQ(out.out, progress(kPath, "Read\r") + progress(kPath, "Clear\r") + progress(kPath, "Write\r") +
                         progress(kPath, "Updated   2/3\n"));
  EXPECT_EQ(header_reply(double_area().messages[0].header, 0), 0u);
  EXPECT_EQ(header_replyto(double_area().messages[2].header), 0u);
  EXPECT_EQ(double_calls_of(DoubleCall::message_open, 2).size(), 1u);  // the scan only
}

// A stop signal, in each format: before the pass nothing is opened; during
// the scan the area is closed untouched; during write-back the rest is given
// up. Each says so in one line naming the signal, and the pass answers 0,
// so that no further area is begun. Message 2 answers message 1.
TEST_F(AreaPassRun, StopSignalEndsThePassWithOneLine) {
  struct Case {
    const char* name;
    bool jam;
    int before;  // a signal that came before the pass, or 0
    DoubleCall at;
    uint32_t msgn;
    string out;
    string err;
    std::size_t writes;
  };
  const string read = progress(kPath, "Read\r");
  const string written = read + progress(kPath, "Link\r") + progress(kPath, "Write\r");
  const Case cases[] = {
      {"BeforeThePass", false, SIGTERM, DoubleCall::api_open, 0, "",
       "\nWARNING: (/mail/echo) Stopped by SIGTERM: area not linked.\n", 0},
      {"DuringTheScan", false, 0, DoubleCall::message_open, 1, read,
       "\nWARNING: (/mail/echo) Stopped by SIGINT: area not linked.\n", 0},
      {"DuringWriteBack", false, 0, DoubleCall::message_write, 1,
       written + progress(kPath, "Updated   1/2\n"),
       "\nWARNING: (/mail/echo) Stopped by SIGINT: 1 more updates given up.\n", 1},
      {"JamDuringTheScan", true, 0, DoubleCall::message_open, 1, read,
       "\nWARNING: (/mail/echo) Stopped by SIGINT: area not linked.\n", 0},
      {"JamDuringWriteBack", true, 0, DoubleCall::message_write, 1,
       written + progress(kPath, "Updated   1/2\n"),
       "\nWARNING: (/mail/echo) Stopped by SIGINT: 1 more updates given up.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_run_state();
    DoubleArea a;
    if (c.jam) {
      a = double_make_jam_area(kPath, 2);
      double_set_jam_keys(a, 1, "2:5020/1 1", "");
      double_set_jam_keys(a, 2, "2:5020/1 2", "2:5020/1 1");
    } else {
      a = double_make_area(kPath, 2);
      a.messages[0].control = "\x01MSGID: 2:5020/1 1";
      a.messages[1].control = "\x01MSGID: 2:5020/1 2\x01REPLY: 2:5020/1 1";
    }
    double_reset(a);
    stop_signal = c.before;
    if (!c.before) double_signal_at(c.at, c.msgn, SIGINT);
    capture_begin();
    EXPECT_EQ(link_area(kPath), 0);
    const Captured out = capture_end();
    EXPECT_EQ(out.out, c.out);
    EXPECT_EQ(out.err, c.err);
    EXPECT_EQ(double_calls_of(DoubleCall::message_write).size(), c.writes);
    EXPECT_EQ(double_calls_of(DoubleCall::area_open).size(), c.before ? 0u : 1u);
    EXPECT_FALSE(double_area_is_open());
    EXPECT_EQ(double_breaches(), std::vector<string>{});
    // Once said, the stop is not said again for the next area.
    EXPECT_EQ(stop_reported, 1);
    capture_begin();
    EXPECT_EQ(link_area("/mail/next"), 0);
    EXPECT_EQ(capture_end().err, "");
  }
}

// A quiet run prints none of the pass's lines on standard output, and a dry
// run opens the area with the word that makes the layer write nothing.
TEST_F(AreaPassRun, QuietAndDryRunFlags) {
  DoubleArea a = double_make_area(kPath, 2);
  a.messages[0].control = "\x01MSGID: 2:5020/1 1";
  a.messages[1].control = "\x01MSGID: 2:5020/1 1\x01REPLY: 2:5020/1 1";
  for (const int dry : {0, 1}) {
    SCOPED_TRACE(dry);
    reset_run_state();
    quiet_run = 1;
    dry_run = dry;
    double_reset(a);
    capture_begin();
    EXPECT_EQ(link_area(kPath), 1);
    const Captured out = capture_end();
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");  // the dupes warning is left out too
    EXPECT_EQ(double_open_word(), dry ? kAreaOpenDryRun : kAreaOpenWord0);
    EXPECT_EQ(total_messages, 2);
  }
  quiet_run = 0;
  double_reset(double_make_area(kPath, 0));
  capture_begin();
  quiet_run = 1;
  EXPECT_EQ(link_area(kPath), 1);
  EXPECT_EQ(capture_end().out, "");  // no Empty line
}

}  // namespace
