#include "link/message_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/capture.h"
#include "support/msgbase_double.h"
#include "link_fixtures.h"

namespace {

using std::string;

const char kPath[] = "/mail/echo";
const string kReadLine = progress(kPath, "Read\r");

// Three messages. Message 1 has a long control block, message 2 a shorter
// one, so the reused buffer still holds message 1's tail behind message 2's
// NUL. Every header carries links, so that a copy shows; message 3's
// reply-to is 0, so that its REPLY value is looked up.
DoubleArea three_messages() {
  DoubleArea a = double_make_area(kPath, 3);
  a.messages[0].control = "\x01MSGID: 1:1/1 0001\x01PID: x\x01REPLY: 1:1/9 0009 and more";
  a.messages[1].control = "\x01MSGID: 1:1/1 0002";
  a.messages[2].control = "\x01REPLY: 1:1/1 0001";
  for (uint32_t m = 1; m <= 3; ++m) {
    MessageHeader& h = a.messages[m - 1].header;
    set_header_replyto(h, m == 3 ? 0 : 100 * m);
    for (int k = 0; k < kReplySlots; ++k) set_header_reply(h, k, 100 * m + uint32_t(k) + 1);
  }
  return a;
}

// The MSGID values of three_messages(), by message number.
const char* const kMsgids[] = {"", " 1:1/1 0001", " 1:1/1 0002", ""};

// The entry a clean scan of message m of three_messages() yields: messages
// 1 and 2 keep their MSGIDs, message 3's REPLY names message 1.
LinkEntry scanned_entry(const DoubleArea& a, uint32_t m) {
  LinkEntry e = table_from_area(a)[m];
  if (m <= 2) e.flags |= kEntryKeeper;
  if (m == 3) e.parent = 1;
  return e;
}

std::vector<DoubleCallRecord> scan_calls(uint32_t m) {
  return {{DoubleCall::message_open, m, kOpenRead},
          {DoubleCall::message_uid, m, 0},
          {DoubleCall::message_read, m, kOpenRead},
          {DoubleCall::message_close, m, kOpenRead}};
}

// Runs the scan over the double's area the way the area pass does, and
// reads back from the key index the value each entry keeps and the entry
// that keeps each value of kMsgids.
struct ScanRun {
  int result;
  Captured output;
  std::vector<LinkEntry> table;
  std::vector<string> kept;             // the MSGID value of each entry, "" when it keeps none
  std::vector<uint32_t> keeper_of;      // the entry that keeps kMsgids[m], 0 for none
};

ScanRun run_scan(uint32_t count) {
  AreaHandle* area = area_open(kPath, kAreaOpenWord0, kSquishAreaType);
  EXPECT_NE(area, nullptr);
  ScanRun run{0, {}, zero_table(count), {}, {}};
  KeyIndex keys;
  EXPECT_TRUE(key_index_new(&keys, area, kSquishAreaType, count));
  capture_begin();
  run.result = scan_messages(run.table.data(), kPath, count, area, keys);
  run.output = capture_end();
  run.kept.resize(count + 1);
  for (uint32_t m = 1; m <= count; ++m) {
    char value[kKeyMax + 1];
    if ((run.table[m].flags & kEntryKeeper) && key_value(keys, m, value) >= 0) run.kept[m] = value;
  }
  for (const char* id : kMsgids) run.keeper_of.push_back(*id ? key_keeper(keys, key_bytes(id)) : 0);
  key_index_free(&keys);
  area_close(area);
  return run;
}

bool same_entry(const LinkEntry& a, const LinkEntry& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(MessageScan, FillsEveryEntryWithOneCallOfEachKind) {
  const DoubleArea a = three_messages();
  double_reset(a);
  const ScanRun run = run_scan(3);

  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.output.out, kReadLine);
  EXPECT_EQ(run.output.err, "");
  EXPECT_TRUE(all_zero(run.table[0]));
  for (uint32_t m = 1; m <= 3; ++m) EXPECT_TRUE(same_entry(run.table[m], scanned_entry(a, m))) << "entry " << m;
  EXPECT_EQ(run.kept, (std::vector<string>{"", kMsgids[1], kMsgids[2], ""}));
  EXPECT_EQ(run.keeper_of, (std::vector<uint32_t>{0, 1, 2, 0}));

  std::vector<DoubleCallRecord> want = {{DoubleCall::area_open, 0, 0}};
  for (uint32_t m = 1; m <= 3; ++m) {
    const auto calls = scan_calls(m);
    want.insert(want.end(), calls.begin(), calls.end());
  }
  want.push_back({DoubleCall::area_close, 0, 0});
  EXPECT_EQ(double_calls(), want);
  EXPECT_EQ(double_breaches(), std::vector<string>{});
}

// How entry 2 looks after a failure on message 2.
enum class Entry2 { zero, scanned, scanned_without_uid, present_only };

struct ScanFailure {
  const char* name;
  std::vector<DoubleCallRecord> fail;  // calls made to fail (kind, message, mode)
  string err;
  int result;
  Entry2 entry2;
  bool message3_scanned;
};

const ScanFailure kFailures[] = {
    {"OpenFails", {{DoubleCall::message_open, 2, 0}},
     "\nWARNING: (/mail/echo) 1 of 3 messages could not be read (area damaged, or messages deleted during the "
     "run).\n  Not read: message 2.\n",
     1, Entry2::zero, true},
    {"NoUniqueId", {{DoubleCall::message_uid, 2, 0}}, "\nERROR: (/mail/echo) No umsgid.\n", 1,
     Entry2::scanned_without_uid, true},
    {"ReadFailsCloseWorks", {{DoubleCall::message_read, 2, 0}}, "\nERROR: (/mail/echo) Read MSG failure.\n", 1,
     Entry2::present_only, true},
    {"ReadFailsCloseFails",
     {{DoubleCall::message_read, 2, 0}, {DoubleCall::message_close, 2, 0}},
     "\nERROR: (/mail/echo) Read MSG failure.\n\nERROR: (/mail/echo) Close MSG failure.\n",
     0,
     Entry2::present_only,
     false},
    {"CloseFailsAfterGoodRead", {{DoubleCall::message_close, 2, 0}}, "\nERROR: Close MSG failure.\n", 1,
     Entry2::scanned, true},
};

void PrintTo(const ScanFailure& c, std::ostream* os) { *os << c.name; }

class MessageScanFailure : public testing::TestWithParam<ScanFailure> {};

TEST_P(MessageScanFailure, ReportsAndGoesOnOrStops) {
  const ScanFailure& c = GetParam();
  const DoubleArea a = three_messages();
  double_reset(a);
  for (const DoubleCallRecord& f : c.fail) double_fail(f.kind, f.msgn, f.mode);
  const ScanRun run = run_scan(3);

  EXPECT_EQ(run.result, c.result);
  EXPECT_EQ(run.output.out, kReadLine);
  EXPECT_EQ(run.output.err, c.err);
  EXPECT_TRUE(same_entry(run.table[1], scanned_entry(a, 1)));

  LinkEntry want2{};
  switch (c.entry2) {
    case Entry2::zero: break;
    case Entry2::scanned: want2 = scanned_entry(a, 2); break;
    case Entry2::scanned_without_uid:
      want2 = scanned_entry(a, 2);
      want2.umsgid = 0;
      break;
    case Entry2::present_only:
      want2.flags = kEntryPresent;
      want2.umsgid = a.messages[1].uid;
      break;
  }
  EXPECT_TRUE(same_entry(run.table[2], want2));

  if (c.message3_scanned) {
    EXPECT_TRUE(same_entry(run.table[3], scanned_entry(a, 3)));
    EXPECT_EQ(double_calls_of(DoubleCall::message_open, 3).size(), 1u);
  } else {
    EXPECT_TRUE(all_zero(run.table[3]));
    EXPECT_EQ(double_calls_of(DoubleCall::message_open, 3).size(), 0u);
  }
  // Whatever failed, a message that opened was closed, and only one was open at a time.
  EXPECT_EQ(double_calls_of(DoubleCall::message_close, 2).size(), c.entry2 == Entry2::zero ? 0u : 1u);
  EXPECT_EQ(double_breaches(), std::vector<string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageScanFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<ScanFailure>& p) { return string(p.param.name); });

TEST(MessageScan, LongPathIsPrintedWhole) {
  const string path(41, 'p');
  DoubleArea a = double_make_area(path, 1);
  double_reset(a);
  AreaHandle* area = area_open(path.c_str(), kAreaOpenWord0, kSquishAreaType);
  std::vector<LinkEntry> table = zero_table(1);
  KeyIndex keys;
  ASSERT_TRUE(key_index_new(&keys, area, kSquishAreaType, 1));
  capture_begin();
  EXPECT_EQ(scan_messages(table.data(), path.c_str(), 1, area, keys), 1);
  const Captured out = capture_end();
  key_index_free(&keys);
  area_close(area);
  EXPECT_EQ(out.out, path + " Read\r");
}

}  // namespace
