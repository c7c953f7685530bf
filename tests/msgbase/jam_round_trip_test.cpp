// JAM areas written by the JAM writer, read back through the layer: every
// live message's fixed header, subfields and number; deleted, purged and
// moved messages; base numbers above 1; and the same answers whatever the
// order of the read opens, from the read-ahead windows or not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "jam_fixture.h"
#include "msgbase/jam_format.h"
#include "msgbase/msgbase.h"
#include "support/msgbase_syscall_faults.h"
#include "support/temp_dir.h"

namespace {

// The subfield ids every read is asked for: the usual ones, kludges, and ids no message has.
constexpr uint32_t kAskedIds[] = {0, 1, 2, 3, 4, 5, 6, 7, 2000, 2001, 2002, 2004, 77, 0x10004};
// A subfield buffer larger than any subfield a message may have.
constexpr std::size_t kSubfieldBuffer = 65537;

// What one read open of a message gave.
struct ReadBack {
  bool opened = false;
  int32_t failure = -1;  // update_failure when it did not open
  std::string header;    // the 76 fixed bytes
  std::vector<std::string> subfields;  // per kAskedIds: "-" for none, else the data read
  bool operator==(const ReadBack&) const = default;
};

void PrintTo(const ReadBack& r, std::ostream* os) {
  *os << (r.opened ? "opened" : "failed " + std::to_string(r.failure));
}

// Reads what the open message `msg` holds and closes it. The control buffer
// must come back empty, the header's bytes past 76 zero.
ReadBack read_open(MessageHandle* msg) {
  ReadBack r;
  r.opened = true;
  MessageHeader h;
  std::memset(h.bytes, 0xA5, sizeof h.bytes);
  char ctrl[8] = "unused";
  EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl), 0);
  EXPECT_STREQ(ctrl, "");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.bytes) + kJamHeaderSize, kHeaderSize - kJamHeaderSize),
            std::string(kHeaderSize - kJamHeaderSize, '\0'));
  r.header.assign(reinterpret_cast<const char*>(h.bytes), kJamHeaderSize);
  std::vector<char> buf(kSubfieldBuffer);
  for (uint32_t id : kAskedIds) {
    const int32_t len = message_subfield(msg, id, buf.data(), uint32_t(buf.size()));
    r.subfields.push_back(len < 0 ? "-" : std::string(buf.data(), std::size_t(len)));
  }
  EXPECT_EQ(message_close(msg), 0);
  return r;
}

// Opens message n in `mode` and reads it back.
ReadBack open_and_read(AreaHandle* area, uint16_t mode, uint32_t n) {
  MessageHandle* msg = message_open(area, mode, n);
  if (!msg) {
    ReadBack r;
    r.failure = update_failure(area);
    return r;
  }
  return read_open(msg);
}

// What jam_expected says a read of record n gives.
ReadBack expected_read(const JamSnapshot& s, uint32_t base_msg_num, uint32_t n) {
  const JamExpected e = jam_expected(s, base_msg_num, n);
  ReadBack r;
  if (!e.opens) {
    r.failure = e.failure;
    return r;
  }
  r.opened = true;
  r.header = e.header;
  for (uint32_t id : kAskedIds) {
    bool found = false;
    const std::string v = id > 0xFFFF ? "" : jam_subfield_of(e.subfields, uint16_t(id), &found);
    r.subfields.push_back(found ? v : "-");
  }
  return r;
}

// Messages covering what real areas hold: the five of the fixture, subfields
// in another order, a MSGID given twice (the last one counts), an empty
// REPLY, no subfields at all, a long SEEN-BY that a short read does not hold,
// reader-made links, and a header at the largest subfield size accepted.
std::vector<JamAreaMessage> varied_messages() {
  std::vector<JamAreaMessage> m = jam_five_messages();
  JamAreaMessage reordered;
  reordered.subfields = {{kJamSubMsgid, "2:5020/6 00000006"},
                         {kJamSubPath, "5020/1"},
                         {kJamSubSubject, "Order"},
                         {kJamSubMsgid, "2:5020/6 00000066"},
                         {kJamSubReplyId, ""},
                         {kJamSubSenderName, "Frank"}};
  reordered.reply_to = 1;
  reordered.reply_1st = 9;
  reordered.reply_next = 5;
  m.push_back(reordered);
  m.push_back(JamAreaMessage{});  // no subfields
  JamAreaMessage seen = jam_message("Grace", "Long", "2:5020/8 00000008", "2:5020/6 00000066");
  seen.subfields.push_back({kJamSubSeenBy, std::string(3000, 's')});
  m.push_back(seen);
  JamAreaMessage largest = jam_message("Heidi", "Largest", "2:5020/9 00000009", "");
  std::size_t used = 0;
  for (const JamSubfieldValue& sf : largest.subfields) used += kJamSubfieldHeaderSize + sf.data.size();
  largest.subfields.push_back({kJamSubUnknownKludge, std::string(65536 - used - kJamSubfieldHeaderSize, 'k')});
  m.push_back(largest);
  return m;
}

TEST(JamRoundTrip, EveryMessageReadsBackAsStored) {
  for (const uint32_t base_msg_num : {1u, 300u, 0xFFFFFFFFu - 8}) {
    SCOPED_TRACE("base_msg_num " + std::to_string(base_msg_num));
    TempDir dir;
    const std::string base = dir / "area";
    const std::vector<JamAreaMessage> msgs = varied_messages();
    JamAreaSettings settings;
    settings.base_msg_num = base_msg_num;
    ASSERT_TRUE(make_jam(base, msgs, settings));
    const JamSnapshot files = jam_snapshot(base);
    AreaHandle* area = open_jam(base);
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(message_count(area), int32_t(msgs.size()));
    std::vector<uint32_t> live;
    for (uint32_t n = 1; n <= msgs.size(); ++n) {
      SCOPED_TRACE("message " + std::to_string(n));
      EXPECT_EQ(message_uid(area, n), base_msg_num + n - 1);
      const ReadBack got = open_and_read(area, kOpenRead, n);
      EXPECT_EQ(got, expected_read(files, base_msg_num, n));
      if (!got.opened) continue;
      live.push_back(n);
      const JamAreaMessage& m = msgs[n - 1];
      MessageHeader h{};
      std::memcpy(h.bytes, got.header.data(), kJamHeaderSize);
      EXPECT_EQ(get_le32(h.bytes, kJhMessageNumber), base_msg_num + n - 1);
      EXPECT_EQ(jam_reply_to(h), m.reply_to);
      EXPECT_EQ(jam_reply_1st(h), m.reply_1st);
      EXPECT_EQ(jam_reply_next(h), m.reply_next);
      EXPECT_EQ(got.subfields[4], m.subfields.empty() ? "-" : jam_subfield(m, kJamSubMsgid));
    }
    EXPECT_EQ(live, (std::vector<uint32_t>{1, 2, 5, 6, 7, 8, 9}));
    EXPECT_EQ(message_uid(area, 0), 0u);
    EXPECT_EQ(message_uid(area, uint32_t(msgs.size()) + 1), 0u);
    // The moved message is read from its live copy at the end of .jhr.
    EXPECT_GT(jam_record_offset(files.jdx, 5), jam_record_offset(files.jdx, 9));
    EXPECT_EQ(area_close(area), 0);
    const JamSnapshot after = jam_snapshot(base);
    EXPECT_TRUE(after.jhr == files.jhr && after.jdt == files.jdt && after.jdx == files.jdx);
  }
}

// What a read open tells of records that hold no message: an empty record
// and a deleted header are no message, not damage.
TEST(JamRoundTrip, DeletedAndPurgedMessagesAreNoMessage) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  for (uint16_t mode : {kOpenRead, kOpenReread}) {
    for (uint32_t n : {3u, 4u}) {
      EXPECT_EQ(message_open(area, mode, n), nullptr) << n;
      EXPECT_EQ(update_failure(area), kOpenNoMessage) << n;
    }
  }
  EXPECT_EQ(message_open(area, kOpenUpdate, 4), nullptr);
  EXPECT_EQ(update_failure(area), kOpenNoMessage);
  EXPECT_EQ(message_open(area, kOpenUpdate, 3), nullptr);
  EXPECT_EQ(update_failure(area), kUpdateRefused);
  EXPECT_EQ(area_close(area), 0);
}

// message_subfield copies len - 1 bytes at most and a NUL, and answers the
// stored length; it looks at hi_id too.
TEST(JamRoundTrip, SubfieldsAreCutToTheBufferAndTheLastOneCounts) {
  TempDir dir;
  const std::string base = dir / "area";
  JamAreaMessage m = jam_message("Ivan", "Cut", "2:5020/10 0000000a", "2:5020/1 00000001");
  m.subfields.push_back({kJamSubMsgid, std::string("2:5020/10 0000000b\0x", 20)});
  m.subfields.push_back({kJamSubSubject, "hidden"});
  ASSERT_TRUE(make_jam(base, {m}));
  JamSnapshot files = jam_snapshot(base);
  // The last subfield gets hi_id 1: it is no subject then.
  const std::size_t last = files.jhr.size() - 8 - 6;
  files.jhr[last + 2] = 1;
  ASSERT_TRUE(jam_restore(base, files));

  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  MessageHandle* msg = message_open(area, kOpenRead, 1);
  ASSERT_NE(msg, nullptr);
  char buf[32];
  struct Case {
    uint32_t id;
    uint32_t len;
    int32_t answer;
    std::string copied;
  };
  const Case cases[] = {
      {kJamMsgidSubfield, sizeof buf, 20, std::string("2:5020/10 0000000b\0x", 20)},
      {kJamMsgidSubfield, 8, 20, "2:5020/"},
      {kJamMsgidSubfield, 1, 20, ""},
      {kJamReplySubfield, sizeof buf, 17, "2:5020/1 00000001"},
      {kJamSubSubject, sizeof buf, 3, "Cut"},
      {kJamSubSeenBy, sizeof buf, -1, ""},
      {0x10000u | kJamMsgidSubfield, sizeof buf, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " len " + std::to_string(c.len));
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(message_subfield(msg, c.id, buf, c.len), c.answer);
    EXPECT_EQ(std::string(buf, c.copied.size()), c.copied);
    EXPECT_EQ(buf[c.copied.size()], '\0');
  }
  EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, nullptr, 0), 20);
  EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, nullptr, 4), -1);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(message_subfield(msg, kJamMsgidSubfield, buf, sizeof buf), -1);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(area_close(area), 0);
}

// 1..count.
std::vector<uint32_t> in_order(uint32_t count) {
  std::vector<uint32_t> v(count);
  std::iota(v.begin(), v.end(), 1u);
  return v;
}

// An area of `count` messages with subfields of varied sizes (a few longer
// than one short read, one longer than the window), some deleted, purged
// and moved, and one over the largest subfield size accepted.
std::vector<JamAreaMessage> large_area(uint32_t count) {
  std::vector<JamAreaMessage> msgs;
  std::mt19937 rng(17);
  for (uint32_t i = 0; i < count; ++i) {
    JamAreaMessage m = jam_message("From " + std::to_string(i), "Subject " + std::to_string(i),
                                   "2:5020/1 " + std::to_string(100000 + i), i % 3 ? "2:5020/1 100000" : "");
    const std::size_t extra = i % 37 == 5 ? 1500 + rng() % 3000 : rng() % 200;
    m.subfields.push_back({kJamSubPath, std::string(extra, 'p')});
    if (i == 40) m.subfields.push_back({kJamSubSeenBy, std::string(61000, 'q')});
    if (i == 41) m.subfields.push_back({kJamSubSeenBy, std::string(65536, 'q')});
    if (i % 11 == 3) m.state = JamMessageState::kDeleted;
    if (i % 13 == 4) m.state = JamMessageState::kPurged;
    if (i % 17 == 6) m.state = JamMessageState::kMoved;
    msgs.push_back(m);
  }
  return msgs;
}

// Every read open gives what the file holds, in order (through the windows),
// in orders that are never the next number, with read-again opens in
// between, and from a fresh area for each message.
TEST(JamRoundTrip, ReadAheadGivesTheSameInEveryOrder) {
  TempDir dir;
  const std::string base = dir / "area";
  const uint32_t count = 400;
  ASSERT_TRUE(make_jam(base, large_area(count)));
  const JamSnapshot files = jam_snapshot(base);
  std::vector<ReadBack> want;
  for (uint32_t n = 1; n <= count; ++n) want.push_back(expected_read(files, 1, n));
  ASSERT_TRUE(want[40].opened);
  ASSERT_FALSE(want[41].opened);  // over the largest subfield size accepted

  std::vector<uint32_t> reversed = in_order(count);
  std::reverse(reversed.begin(), reversed.end());
  std::vector<uint32_t> swapped = in_order(count);
  for (std::size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  std::vector<uint32_t> shuffled = in_order(count);
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  const std::vector<std::pair<const char*, std::vector<uint32_t>>> orders = {
      {"in order", in_order(count)}, {"reversed", reversed}, {"pairs swapped", swapped}, {"shuffled", shuffled}};

  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);
  for (const auto& [name, order] : orders) {
    for (uint32_t n : order) EXPECT_EQ(open_and_read(area, kOpenRead, n), want[n - 1]) << name << ", message " << n;
  }
  // In order again, each message read again (mode 2) right after, and the one before it too.
  for (uint32_t n = 1; n <= count; ++n) {
    EXPECT_EQ(open_and_read(area, kOpenRead, n), want[n - 1]) << n;
    EXPECT_EQ(open_and_read(area, kOpenReread, n), want[n - 1]) << n;
    if (n > 1) {
      EXPECT_EQ(open_and_read(area, kOpenReread, n - 1), want[n - 2]) << n;
    }
  }
  EXPECT_EQ(area_close(area), 0);
  for (uint32_t n = 1; n <= count; n += 7) {
    area = open_jam(base);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(open_and_read(area, kOpenRead, n), want[n - 1]) << "fresh area, message " << n;
    EXPECT_EQ(area_close(area), 0);
  }
  EXPECT_EQ(jam_snapshot(base).jhr, files.jhr);
}

// Reads of the scan's read opens (counted at the system-call seam): headers
// lying one after another come in with one read per window, and read-again
// opens in between cost their own two reads each without disturbing the
// windows.
TEST(JamRoundTrip, AScanNeedsFewReadsAndReadAgainOpensLeaveItAlone) {
  TempDir dir;
  const std::string base = dir / "area";
  const uint32_t count = 1000;
  std::vector<JamAreaMessage> msgs;
  for (uint32_t i = 0; i < count; ++i) {
    msgs.push_back(jam_message("Sender", "Subject", "2:5020/1 " + std::to_string(i), "2:5020/1 0"));
  }
  ASSERT_TRUE(make_jam(base, msgs));
  const std::size_t jhr_size = jam_snapshot(base).jhr.size();
  AreaHandle* area = open_jam(base);
  ASSERT_NE(area, nullptr);

  // Short transfers count the reads; none is failed.
  sys_faults_arm(SysFault::kShort, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    MessageHandle* msg = message_open(area, kOpenRead, n);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(message_close(msg), 0);
  }
  const long scan_reads = sys_faults_counted();
  sys_faults_disarm();
  EXPECT_LE(scan_reads, long(jhr_size / (64 * 1024 - 1024)) + 2);

  // The same scan of a fresh area, with read-again opens well before the end
  // of the file, whose reads all stop short of it.
  EXPECT_EQ(area_close(area), 0);
  area = open_jam(base);
  ASSERT_NE(area, nullptr);
  long rereads = 0;
  sys_faults_arm(SysFault::kShort, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    MessageHandle* msg = message_open(area, kOpenRead, n);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(message_close(msg), 0);
    if (n % 10 == 0 && n + 100 <= count) {
      ++rereads;
      msg = message_open(area, kOpenReread, n - 5);
      ASSERT_NE(msg, nullptr);
      ASSERT_EQ(message_close(msg), 0);
    }
  }
  const long with_rereads = sys_faults_counted();
  sys_faults_disarm();
  EXPECT_EQ(with_rereads, scan_reads + 2 * rereads);
  EXPECT_EQ(area_close(area), 0);
}

// PATH.jhr and PATH.jdx, or else PATH.JHR and PATH.JDX, never one of each.
TEST(JamRoundTrip, TheUpperCasePairWhenTheLowerCaseHeaderFileIsMissing) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_jam(base, jam_five_messages()));
  const JamSnapshot files = jam_snapshot(base);
  struct Case {
    const char* jhr;
    const char* jdx;
    bool opens;
  };
  const Case cases[] = {
      {".jhr", ".jdx", true},   {".JHR", ".JDX", true},  {".jhr", ".JDX", false},
      {".JHR", ".jdx", false},  {".jhr", nullptr, false}, {nullptr, ".jdx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jhr ? c.jhr : "-") + " " + (c.jdx ? c.jdx : "-"));
    TempDir d;
    const std::string b = d / "echo";
    if (c.jhr) {
      ASSERT_TRUE(write_file(b + c.jhr, files.jhr));
    }
    if (c.jdx) {
      ASSERT_TRUE(write_file(b + c.jdx, files.jdx));
    }
    AreaHandle* area = open_jam(b);
    EXPECT_EQ(area != nullptr, c.opens);
    if (!area) continue;
    EXPECT_EQ(message_count(area), 5);
    EXPECT_EQ(open_and_read(area, kOpenRead, 5), expected_read(files, 1, 5));
    EXPECT_EQ(area_close(area), 0);
  }
}

}  // namespace
