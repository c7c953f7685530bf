// Areas written by the area writer, read back through the Squish layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

// Control information of 3000 bytes: more than the 2048 read at open.
std::string long_control() {
  std::string c = "\x01MSGID: 2:5020/9 0badf00d";
  while (c.size() < 3000) c += "\x01PATH: 5020/1 5020/2 5020/3 5020/4";
  c.resize(3000);
  return c;
}

// Messages covering the header fields, links, both own-uid forms, unique ids
// with gaps, and every kind of control information.
std::vector<AreaMessage> varied_messages() {
  // Messages 4 and 6 set no uid; the test below expects them to get the uid of the message before
  // plus one, 101 and 0xFFFFFFF1. Changing a uid here therefore means changing that table too.
  std::vector<AreaMessage> m(6);
  m[0].from = "Alice Example";
  m[0].to = "All";
  m[0].subject = "Plain control, no NUL";
  m[0].control = "\x01MSGID: 2:5020/1 11111111\x01PID: test 1";
  m[0].text = "Hello\rworld\r";
  m[0].uid = 5;
  m[1].from = std::string(36, 'F');  // a full name field has no NUL
  m[1].to = std::string(36, 'T');
  m[1].subject = std::string(72, 'S');
  // The text is 50 bytes, so the length 51 takes in the literal's own NUL and the appended
  // character adds another: 52 bytes are stored, and a reader has to hand over the trailing NULs
  // as data.
  m[1].control = std::string("\x01MSGID: 2:5020/1 22222222\x01REPLY: 2:5020/1 11111111", 51) + '\0';
  m[1].text = "with stored NUL\r";
  m[1].replyto = 5;
  m[1].uid = 9;
  m[1].attr = 0x0001 | 0x0100;
  m[2].subject = "No control at all";
  m[2].text = "clen 0\r";
  // All ten slots differ and own_uid stays unset, so the last slot must come back as the link 10
  // and not as the message's uid.
  m[2].replies = {9, 7, 6, 5, 4, 3, 2, 1, 8, 10};
  m[2].uid = 100;
  m[3].subject = "Long control";
  m[3].control = long_control();
  m[3].text = "after long control\r";
  m[3].own_uid = true;
  // Only nine slots can carry links here: with own_uid set, the tenth is expected to read back as
  // the message's uid, 101.
  m[3].replies = {5, 9, 0, 0, 0, 0, 0, 0, 0, 0};
  m[4].subject = "Own uid, no text";
  m[4].control = "\x01MSGID: 2:5020/1 55555555";
  m[4].own_uid = true;
  m[4].attr = 0x0004;
  // A uid above 0x7FFFFFFF shows up any signed handling on the way from the index to the caller.
  m[4].uid = 0xFFFFFFF0;
  m[5].subject = "Control that holds a NUL in the middle";
  // The length is given because a plain literal would end at the NUL after 9 bytes. The 19 bytes
  // are 9 of MSGID, the NUL and 9 of REPLY.
  m[5].control = std::string("\x01MSGID: a\0\x01REPLY: b", 19);
  m[5].text = "x";
  return m;
}

// NUL-padded field of `size` bytes holding `s` cut to fit.
std::string field(const std::string& s, std::size_t size) {
  std::string f = s.substr(0, size);
  f.resize(size, '\0');
  return f;
}

// Reads every message in both open modes and checks it against the values it was built from as
// well as the raw bytes on disk. The two files must be identical afterwards, so opening for update
// without writing may not alter them.
TEST(RoundTrip, EveryMessageReadsBackAsWritten) {
  TempDir dir;
  std::string base = dir / "area";
  std::vector<AreaMessage> msgs = varied_messages();
  ASSERT_TRUE(make_area(base, msgs));
  // Taken before the area is opened, so that anything the layer writes while opening also counts
  // as a change.
  AreaSnapshot before = snapshot(base);

  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(message_count(area), int32_t(msgs.size()));
  // Indexed by message number minus one, in the order of varied_messages.
  const uint32_t uids[] = {5, 9, 100, 101, 0xFFFFFFF0, 0xFFFFFFF1};
  for (uint16_t mode : {kOpenRead, kOpenUpdate}) {
    for (uint32_t n = 1; n <= msgs.size(); ++n) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " message " + std::to_string(n));
      const AreaMessage& want = msgs[n - 1];
      EXPECT_EQ(message_uid(area, n), uids[n - 1]);
      MessageHandle* msg = message_open(area, mode, n);
      ASSERT_NE(msg, nullptr);
      MessageHeader h;
      // The filler is not NUL, so a terminator found later must have been written by the read and
      // cannot be left over from the buffer.
      std::vector<char> ctrl(kControlBufferSize, '\x7f');
      ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, uint32_t(ctrl.size()), ctrl.data()), 0);
      EXPECT_EQ(message_close(msg), 0);

      // The header is the 238 stored bytes, exactly.
      uint32_t frame = frame_of(before, n);
      // The frame offset comes from the raw index, not from the layer under test. The stored
      // header follows the 28-byte frame header.
      EXPECT_EQ(std::memcmp(h.bytes, before.sqd.data() + frame + 28, kHeaderSize), 0);
      std::string hs(reinterpret_cast<const char*>(h.bytes), kHeaderSize);
      // Comparing whole fields also covers the padding: a short name needs NULs up to the field's
      // end, while the 36-character names of message 2 fill it with no NUL at all.
      EXPECT_EQ(hs.substr(kMhFrom, 36), field(want.from, 36));
      EXPECT_EQ(hs.substr(kMhTo, 36), field(want.to, 36));
      EXPECT_EQ(hs.substr(kMhSubject, 72), field(want.subject, 72));
      EXPECT_EQ(header_replyto(h), want.replyto);
      // The tenth slot is left out here because its meaning depends on own_uid; the branches below
      // check it.
      for (int k = 0; k < 9; ++k) EXPECT_EQ(header_reply(h, k), want.replies[std::size_t(k)]) << k;
      if (want.own_uid) {
        EXPECT_EQ(header_attr(h), want.attr | kAttrUidValid);
        EXPECT_EQ(header_reply(h, 9), uids[n - 1]);
      } else {
        EXPECT_EQ(header_attr(h), want.attr);
        EXPECT_EQ(header_reply(h, 9), want.replies[9]);
      }

      // Control information: the stored bytes (cut to 2047) and a NUL after them.
      std::size_t copied = want.control.size() < 2047 ? want.control.size() : 2047;
      // Message 4 gives 2047 bytes of its 3000 with the NUL at index 2047. Message 3 has no
      // control information, so nothing is copied and the NUL sits at index 0.
      EXPECT_EQ(std::string(ctrl.data(), copied), want.control.substr(0, copied));
      EXPECT_EQ(ctrl[copied], '\0');
    }
  }
  // Message numbers start at 1. Zero and one past the end both give uid 0 instead of failing, so 0
  // is the answer for no such message.
  EXPECT_EQ(message_uid(area, 0), 0u);
  EXPECT_EQ(message_uid(area, uint32_t(msgs.size()) + 1), 0u);
  EXPECT_EQ(area_close(area), 0);

  // Read only after the area is closed, so that writes made while closing are seen too.
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(first_difference(before.sqd, after.sqd), -1);
  EXPECT_EQ(first_difference(before.sqi, after.sqi), -1);
}

// Every caller buffer size against 3000 bytes of stored control information:
// min(clen, size - 1) bytes arrive, then a NUL, and nothing past it is touched.
TEST(RoundTrip, ControlLongerThanTheBufferIsCutAndTerminated) {
  TempDir dir;
  std::string base = dir / "area";
  std::vector<AreaMessage> msgs(1);
  msgs[0].control = long_control();
  ASSERT_TRUE(make_area(base, msgs));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  // The sizes sit on both sides of two limits: the 2048 bytes read at open and the 3000 bytes
  // stored. Size 1 leaves room for the NUL alone.
  for (uint32_t size : {1u, 2u, 100u, 2047u, 2048u, 2049u, 2050u, 3000u, 3001u, 3002u, 5000u}) {
    SCOPED_TRACE("buffer " + std::to_string(size));
    // A new handle for each size keeps one read from profiting by what an earlier, larger one
    // loaded.
    MessageHandle* msg = message_open(area, kOpenRead, 1);
    ASSERT_NE(msg, nullptr);
    // The 16 bytes past the stated size are guards that must keep the filler.
    std::vector<char> buf(size + 16, '\x7f');
    ASSERT_EQ(message_read(msg, nullptr, 0, 0, nullptr, size, buf.data()), 0);
    EXPECT_EQ(message_close(msg), 0);
    // Size 2048 copies 2047 bytes, 3000 copies 2999, and 3001 is the first to take all 3000. At
    // 5000 the NUL is at index 3000 and everything after it must still be filler.
    std::size_t copied = size - 1 < 3000 ? size - 1 : 3000;
    EXPECT_EQ(std::string(buf.data(), copied), msgs[0].control.substr(0, copied));
    EXPECT_EQ(buf[copied], '\0');
    EXPECT_EQ(std::string(buf.data() + copied + 1, buf.size() - copied - 1),
              std::string(buf.size() - copied - 1, '\x7f'));
  }
  EXPECT_EQ(area_close(area), 0);
}

// An area without messages is valid: it opens and counts zero, and asking for message 1 is refused
// in both modes without touching the files.
TEST(RoundTrip, EmptyAreaHasNoMessages) {
  TempDir dir;
  std::string base = dir / "empty";
  ASSERT_TRUE(make_area(base, {}));
  AreaSnapshot before = snapshot(base);
  // The data file is its 256-byte header alone, and the index has no records.
  ASSERT_EQ(before.sqd.size(), 256u);
  ASSERT_EQ(before.sqi.size(), 0u);

  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_count(area), 0);
  EXPECT_EQ(message_uid(area, 1), 0u);
  EXPECT_EQ(message_open(area, kOpenRead, 1), nullptr);
  EXPECT_EQ(message_open(area, kOpenUpdate, 1), nullptr);
  EXPECT_EQ(area_close(area), 0);
  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(after.sqd, before.sqd);
  EXPECT_EQ(after.sqi, before.sqi);
}

// Which extensions the files carry, and whether the area opens. The pair is
// chosen by the data file: lower-case when PATH.sqd exists, else upper-case.
TEST(RoundTrip, UpperCaseExtensionsAreAcceptedAsAPair) {
  // A mixed pair fails because the data file settles the case of both names: with .SQD present and
  // no .sqd, the index looked for is .SQI, and .sqi is not accepted in its place.
  struct Case {
    const char* sqd;
    const char* sqi;
    bool opens;
  };
  const Case cases[] = {
      {".sqd", ".sqi", true},
      {".SQD", ".SQI", true},
      {".SQD", ".sqi", false},
      {".sqd", ".SQI", false},
      {".Sqd", ".Sqi", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sqd) + " " + c.sqi);
    TempDir dir;
    std::string base = dir / "AREA";
    ASSERT_TRUE(make_area(base, three_messages()));
    // make_area leaves lower-case names, so the first case renames each file to itself, which
    // succeeds and changes nothing.
    ASSERT_EQ(std::rename((base + ".sqd").c_str(), (base + c.sqd).c_str()), 0);
    ASSERT_EQ(std::rename((base + ".sqi").c_str(), (base + c.sqi).c_str()), 0);
    AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    EXPECT_EQ(area != nullptr, c.opens);
    // Three of the cases are meant not to open and end here; an unexpected failure was already
    // reported by the line above.
    if (!area) continue;
    EXPECT_EQ(message_count(area), 3);
    EXPECT_EQ(message_uid(area, 3), 3u);
    MessageHandle* msg = message_open(area, kOpenUpdate, 2);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    EXPECT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(area_close(area), 0);
  }
}

// The lower-case pair wins when both pairs exist.
TEST(RoundTrip, LowerCasePairIsPreferred) {
  TempDir dir;
  std::string base = dir / "area";
  // Written under another name first, because the writer makes lower-case files only and the
  // second area needs that name. The areas hold three messages and one, so the count tells which
  // pair was opened.
  ASSERT_TRUE(make_area(base + "-upper", three_messages()));
  ASSERT_EQ(std::rename((base + "-upper.sqd").c_str(), (base + ".SQD").c_str()), 0);
  ASSERT_EQ(std::rename((base + "-upper.sqi").c_str(), (base + ".SQI").c_str()), 0);
  ASSERT_TRUE(make_area(base, {AreaMessage{}}));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(message_count(area), 1);
  EXPECT_EQ(area_close(area), 0);
}

}  // namespace
