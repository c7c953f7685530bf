// The area writer's files, checked byte by byte against the on-disk layout
// (offsets written out here from the format, not taken from the code).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../tools/area_writer.h"
#include "support/temp_dir.h"

namespace {

uint32_t le32(const std::string& s, std::size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

uint16_t le16(const std::string& s, std::size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A name padded with NULs to `size` bytes, as a header field holds it.
std::string padded(const std::string& s, std::size_t size) { return s + std::string(size - s.size(), '\0'); }

const std::string kLongFrom = "Alexander Konstantinovich Bogdanovsk";     // exactly 36 bytes
const std::string kLongTo = "Alexander Konstantinovich Bogdanovskiy Jr";  // 41 bytes, cut to 36
const uint32_t kDec31 = 0xBF7D5D9F;                                       // 2026-12-31 23:59:58

// Three messages: plain; received with own unique id, links and a NUL-terminated
// control; and one with full-length names, no control, no text and a given date.
std::vector<AreaMessage> fixture() {
  std::vector<AreaMessage> m(3);
  m[0].attr = 0x0100;
  m[0].from = "Alice";
  m[0].to = "All";
  m[0].subject = "Hello";
  m[0].control = "\x01MSGID: 2:5020/1 0001abcd";  // 25 bytes
  m[0].text = "Hi\r";
  m[1].attr = 0x0004;
  m[1].from = "Bob";
  m[1].to = "Sysop";
  m[1].subject = "Re: Hello";
  m[1].control = std::string("\x01MSGID: 2:5020/2 00000002\x01REPLY: 2:5020/1 0001abcd") + '\0';  // 51 bytes
  m[1].text = "Yes.\rNo.\r";
  m[1].replyto = 1;
  m[1].replies = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  m[1].uid = 7;
  m[1].own_uid = true;
  m[2].from = kLongFrom;
  m[2].to = kLongTo;
  m[2].subject = std::string(80, 'S');
  m[2].date = kDec31;
  return m;
}

// Frame offsets of the fixture: 256, then 28 + 238 + clen + text length further each.
const uint32_t kFrames[3] = {256, 256 + 28 + 266, 550 + 28 + 298};
const uint32_t kLengths[3] = {266, 298, 238};
const uint32_t kEnd = 876 + 28 + 238;

class AreaWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(write_area(dir / "area", fixture(), &err)) << err;
    sqd = read_file(dir / "area.sqd");
    sqi = read_file(dir / "area.sqi");
  }
  TempDir dir;
  std::string sqd, sqi;
};

TEST_F(AreaWriter, DataHeader) {
  ASSERT_EQ(sqd.size(), kEnd);
  EXPECT_EQ(le16(sqd, 0), 256);        // len
  EXPECT_EQ(le16(sqd, 2), 0);          // reserved
  EXPECT_EQ(le32(sqd, 4), 3u);         // num_msg
  EXPECT_EQ(le32(sqd, 8), 3u);         // high_msg
  EXPECT_EQ(le32(sqd, 12), 0u);        // skip_msg
  EXPECT_EQ(le32(sqd, 16), 0u);        // high_water
  EXPECT_EQ(le32(sqd, 20), 9u);        // uid: highest (8) + 1
  EXPECT_EQ(sqd.substr(24, 80), padded("area", 80));
  EXPECT_EQ(le32(sqd, 104), 256u);     // begin_frame
  EXPECT_EQ(le32(sqd, 108), kFrames[2]);  // last_frame
  EXPECT_EQ(le32(sqd, 112), 0u);       // free_frame
  EXPECT_EQ(le32(sqd, 116), 0u);       // last_free_frame
  EXPECT_EQ(le32(sqd, 120), kEnd);     // end_frame = file size
  EXPECT_EQ(le32(sqd, 124), 0u);       // max_msg
  EXPECT_EQ(le16(sqd, 128), 0);        // keep_days
  EXPECT_EQ(le16(sqd, 130), 28);       // sz_sqhdr
  EXPECT_EQ(sqd.substr(132, 124), std::string(124, '\0'));
}

TEST_F(AreaWriter, FramesChainInMessageOrder) {
  ASSERT_EQ(sqd.size(), kEnd);
  const uint32_t clen[3] = {25, 51, 0};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i + 1);
    uint32_t f = kFrames[i];
    EXPECT_EQ(sqd.substr(f, 4), "\x53\x44\xAE\xAF");
    EXPECT_EQ(le32(sqd, f + 4), i < 2 ? kFrames[i + 1] : 0u);  // next_frame
    EXPECT_EQ(le32(sqd, f + 8), i > 0 ? kFrames[i - 1] : 0u);  // prev_frame
    EXPECT_EQ(le32(sqd, f + 12), kLengths[i]);                 // frame_length
    EXPECT_EQ(le32(sqd, f + 16), kLengths[i]);                 // msg_length
    EXPECT_EQ(le32(sqd, f + 20), clen[i]);
    EXPECT_EQ(le16(sqd, f + 24), 0);  // frame_type: normal
    EXPECT_EQ(le16(sqd, f + 26), 0);
  }
  std::vector<AreaMessage> m = fixture();
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(sqd.substr(kFrames[i] + 266, clen[i]), m[std::size_t(i)].control);
    EXPECT_EQ(sqd.substr(kFrames[i] + 266 + clen[i], kLengths[i] - 238 - clen[i]), m[std::size_t(i)].text);
  }
}

TEST_F(AreaWriter, MessageHeaders) {
  ASSERT_EQ(sqd.size(), kEnd);
  std::string h0 = sqd.substr(kFrames[0] + 28, 238);
  std::string h1 = sqd.substr(kFrames[1] + 28, 238);
  std::string h2 = sqd.substr(kFrames[2] + 28, 238);

  EXPECT_EQ(le32(h0, 0), 0x0100u);
  EXPECT_EQ(h0.substr(4, 36), padded("Alice", 36));
  EXPECT_EQ(h0.substr(40, 36), padded("All", 36));
  EXPECT_EQ(h0.substr(76, 72), padded("Hello", 72));
  EXPECT_EQ(h0.substr(148, 16), std::string(16, '\0'));  // origin and destination addresses
  EXPECT_EQ(le32(h0, 164), 0x60005C6Eu);                 // 14 Mar 2026 12:00:00 written ...
  EXPECT_EQ(le32(h0, 168), 0x60005C6Eu);                 // ... and arrived
  EXPECT_EQ(le16(h0, 172), 0);                           // UTC offset
  EXPECT_EQ(h0.substr(174, 44), std::string(44, '\0'));  // no links
  EXPECT_EQ(h0.substr(218, 20), std::string("14 Mar 26  12:00:00") + '\0');

  // Own unique id: the attribute bit is added and bytes 214..217 hold uid 7
  // in place of the tenth reply link.
  EXPECT_EQ(le32(h1, 0), 0x00020004u);
  EXPECT_EQ(le32(h1, 174), 1u);
  for (int k = 0; k < 9; k++) EXPECT_EQ(le32(h1, 178 + 4 * std::size_t(k)), uint32_t(11 + k));
  EXPECT_EQ(le32(h1, 214), 7u);

  // Full-length fields carry no NUL; longer ones are cut.
  EXPECT_EQ(h2.substr(4, 36), kLongFrom);
  EXPECT_EQ(h2.substr(40, 36), kLongTo.substr(0, 36));
  EXPECT_EQ(h2.substr(76, 72), std::string(72, 'S'));
  EXPECT_EQ(le32(h2, 164), kDec31);
  EXPECT_EQ(le32(h2, 168), kDec31);
  EXPECT_EQ(h2.substr(218, 20), std::string("31 Dec 26  23:59:58") + '\0');
}

TEST_F(AreaWriter, IndexRecords) {
  ASSERT_EQ(sqi.size(), 36u);
  const uint32_t uids[3] = {1, 7, 8};  // 0 becomes one more than the previous
  const uint32_t hashes[3] = {0x0000682C, 0x807B0A60, 0x7C056DFB};
  for (int i = 0; i < 3; i++) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(le32(sqi, 12 * std::size_t(i)), kFrames[i]);
    EXPECT_EQ(le32(sqi, 12 * std::size_t(i) + 4), uids[i]);
    EXPECT_EQ(le32(sqi, 12 * std::size_t(i) + 8), hashes[i]);
  }
}

TEST(AreaWriterHash, ToNameHashInTheIndex) {
  struct Case {
    std::string to;
    uint32_t attr;
    uint32_t hash;
  };
  const Case cases[] = {
      {"All", 0, 0x0000682C},
      {"ALL", 0, 0x0000682C},               // A-Z folded
      {"All", 0x0004, 0x8000682C},          // received
      {"All", 0x00020000 | 0x0100, 0x0000682C},
      {"Sysop", 0x0004, 0x807B0A60},
      {"", 0, 0},
      {std::string("Al\0ice", 6), 0, 0x0000067C},  // up to the NUL
      {"\xC9mile Zola", 0, 0x02801621},            // bytes above 0x7F are not folded; top bits OR'd back
      {kLongTo, 0, 0x7C056DFB},                    // hashed as stored: 36 bytes
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    std::vector<AreaMessage> m(1);
    m[0].to = c.to;
    m[0].attr = c.attr;
    std::string err;
    ASSERT_TRUE(write_area(dir / "h", m, &err, ExistingArea::kReplace)) << err;
    std::string sqi = read_file(dir / "h.sqi");
    ASSERT_EQ(sqi.size(), 12u);
    EXPECT_EQ(le32(sqi, 8), c.hash);
  }
}

TEST(AreaWriterEmpty, EmptyAreaIsAHeaderAndAnEmptyIndex) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "empty", {}, &err)) << err;
  std::string sqd = read_file(dir / "empty.sqd");
  ASSERT_EQ(sqd.size(), 256u);
  EXPECT_EQ(le16(sqd, 0), 256);
  EXPECT_EQ(le32(sqd, 4), 0u);
  EXPECT_EQ(le32(sqd, 8), 0u);
  EXPECT_EQ(le32(sqd, 20), 1u);    // unique ids start at 1
  EXPECT_EQ(le32(sqd, 104), 0u);   // no first frame
  EXPECT_EQ(le32(sqd, 108), 0u);
  EXPECT_EQ(le32(sqd, 120), 256u);
  EXPECT_EQ(le16(sqd, 130), 28);
  EXPECT_TRUE(exists(dir / "empty.sqi"));
  EXPECT_EQ(read_file(dir / "empty.sqi"), "");
}

TEST(AreaWriterBase, BaseNameIsTheFileNameCutTo79Bytes) {
  TempDir dir;
  std::string name(100, 'n');
  std::string err;
  ASSERT_TRUE(write_area(dir / name, {}, &err)) << err;
  std::string sqd = read_file(dir / (name + ".sqd"));
  ASSERT_EQ(sqd.size(), 256u);
  EXPECT_EQ(sqd.substr(24, 80), std::string(79, 'n') + '\0');
}

TEST(AreaWriterErrors, RefusedAreasLeaveExistingFilesAlone) {
  struct Case {
    std::vector<uint32_t> uids;
    const char* error;
  };
  const Case cases[] = {
      {{5, 5}, "message 2: unique id 5 is not above the previous one (5)"},
      {{5, 3}, "message 2: unique id 3 is not above the previous one (5)"},
      {{0, 0, 2}, "message 3: unique id 2 is not above the previous one (2)"},
      {{4294967295u}, "message 1: unique id 4294967295 leaves no next unique id"},
      {{4294967294u, 0}, "message 2: unique id 4294967295 leaves no next unique id"},
  };
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", fixture(), &err)) << err;
  std::string sqd = read_file(dir / "a.sqd"), sqi = read_file(dir / "a.sqi");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    std::vector<AreaMessage> m(c.uids.size());
    for (std::size_t i = 0; i < m.size(); i++) m[i].uid = c.uids[i];
    err.clear();
    EXPECT_FALSE(write_area(dir / "a", m, &err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(read_file(dir / "a.sqd"), sqd);
    EXPECT_EQ(read_file(dir / "a.sqi"), sqi);
    EXPECT_FALSE(exists(dir / "a.sqd.new"));
    EXPECT_FALSE(exists(dir / "a.sqi.new"));
  }
}

TEST(AreaWriterErrors, UnwritableDirectory) {
  TempDir dir;
  std::string err;
  EXPECT_FALSE(write_area(dir / "missing/a", fixture(), &err));
  EXPECT_EQ(err, "cannot create " + (dir / "missing/a.sqd.new") + ": No such file or directory");
}

}  // namespace
