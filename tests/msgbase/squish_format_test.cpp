// The record codecs put every field at its documented offset, little-endian.
#include <gtest/gtest.h>

#include <cstring>

#include "msgbase/squish_format.h"

namespace {

// Each field gets a value whose bytes occur nowhere else among the numbers, so a field stored at
// the wrong place or in the wrong byte order cannot match by chance.
TEST(SquishFormat, DataHeaderFieldsSitAtTheirOffsets) {
  SquishDataHeader h;
  h.len = 0x0102;
  h.num_msg = 0x11121314;
  h.high_msg = 0x21222324;
  h.skip_msg = 0x31323334;
  h.high_water = 0x41424344;
  h.uid = 0x51525354;
  // The 12 bytes are four letters, a NUL and seven more characters. What follows the NUL must
  // survive, so the codec has to copy the field as bytes and not as a string.
  std::memcpy(h.base, "echo\0garbage", 12);
  h.begin_frame = 0x61626364;
  h.last_frame = 0x71727374;
  h.free_frame = 0x81828384;
  h.last_free_frame = 0x91929394;
  h.end_frame = 0xA1A2A3A4;
  h.max_msg = 0xB1B2B3B4;
  h.keep_days = 0xC1C2;
  h.sz_sqhdr = 0xD1D2;
  uint8_t raw[256];
  // Filling with 0xEE first makes any byte the encoder leaves unwritten visible, as the reserved
  // ones are expected to be zero.
  std::memset(raw, 0xEE, sizeof raw);
  encode_data_header(h, raw);
  const struct {
    std::size_t at;
    uint32_t v;
  } words[] = {{4, 0x11121314}, {8, 0x21222324}, {12, 0x31323334}, {16, 0x41424344}, {20, 0x51525354},
               {104, 0x61626364}, {108, 0x71727374}, {112, 0x81828384}, {116, 0x91929394},
               {120, 0xA1A2A3A4}, {124, 0xB1B2B3B4}};
  for (const auto& w : words) {
    // The low byte is checked by hand as well, so that a get_le32 with the same mistake as the
    // encoder cannot hide it.
    EXPECT_EQ(raw[w.at], uint8_t(w.v)) << w.at;
    EXPECT_EQ(get_le32(raw, w.at), w.v) << w.at;
  }
  EXPECT_EQ(raw[0], 0x02);
  EXPECT_EQ(raw[1], 0x01);
  EXPECT_EQ(raw[128], 0xC2);
  EXPECT_EQ(raw[130], 0xD2);
  EXPECT_EQ(std::memcmp(raw + 24, "echo\0garbage", 12), 0);
  EXPECT_EQ(raw[2], 0);
  EXPECT_EQ(raw[3], 0);
  for (std::size_t i = 132; i < 256; ++i) EXPECT_EQ(raw[i], 0) << "reserved byte " << i;

  // Encoding the decoded header again compares all 256 bytes at once, including fields that are
  // not checked one by one below.
  SquishDataHeader back = decode_data_header(raw);
  uint8_t again[256];
  encode_data_header(back, again);
  EXPECT_EQ(std::memcmp(raw, again, 256), 0);
  EXPECT_EQ(back.len, h.len);
  EXPECT_EQ(back.end_frame, h.end_frame);
  EXPECT_EQ(back.sz_sqhdr, h.sz_sqhdr);
}

TEST(SquishFormat, FrameHeaderAndIndexRecordFieldsSitAtTheirOffsets) {
  SquishFrameHeader f;
  f.next_frame = 0x01020304;
  f.prev_frame = 0x05060708;
  f.frame_length = 0x090A0B0C;
  f.msg_length = 0x0D0E0F10;
  f.clen = 0x11121314;
  f.frame_type = 3;
  uint8_t raw[28];
  std::memset(raw, 0xEE, sizeof raw);
  encode_frame_header(f, raw);
  // The test never assigns f.id, so a frame header gets its identifying bytes without the caller's
  // help.
  const uint8_t id[] = {0x53, 0x44, 0xAE, 0xAF};
  EXPECT_EQ(std::memcmp(raw, id, 4), 0);
  EXPECT_EQ(get_le32(raw, 4), 0x01020304u);
  EXPECT_EQ(get_le32(raw, 8), 0x05060708u);
  EXPECT_EQ(get_le32(raw, 12), 0x090A0B0Cu);
  EXPECT_EQ(get_le32(raw, 16), 0x0D0E0F10u);
  EXPECT_EQ(get_le32(raw, 20), 0x11121314u);
  EXPECT_EQ(raw[24], 3);
  EXPECT_EQ(raw[25], 0);
  EXPECT_EQ(raw[26], 0);
  EXPECT_EQ(raw[27], 0);
  SquishFrameHeader back = decode_frame_header(raw);
  EXPECT_EQ(back.id, kFrameId);
  EXPECT_EQ(back.clen, f.clen);
  EXPECT_EQ(back.frame_type, 3);

  uint8_t rec[12];
  encode_index_record(SquishIndexRecord{0x0A0B0C0D, 0x01020304, 0x8000682C}, rec);
  // Each value is written lowest byte first: 0x8000682C becomes 2C 68 00 80.
  const uint8_t want[] = {0x0D, 0x0C, 0x0B, 0x0A, 0x04, 0x03, 0x02, 0x01, 0x2C, 0x68, 0x00, 0x80};
  EXPECT_EQ(std::memcmp(rec, want, 12), 0);
  SquishIndexRecord r = decode_index_record(rec);
  EXPECT_EQ(r.frame, 0x0A0B0C0Du);
  EXPECT_EQ(r.uid, 0x01020304u);
  EXPECT_EQ(r.hash, 0x8000682Cu);
}

TEST(SquishFormat, NameHash) {
  auto hash = [](const char* s, std::size_t size, uint32_t attr) {
    return squish_name_hash(reinterpret_cast<const uint8_t*>(s), size, attr);
  };
  // The value shifts left by four bits before each lower-cased letter is added: 0x61 for a, 0x610
  // + 0x6C = 0x67C, then 0x67C0 + 0x6C = 0x682C. Upper-case input therefore gives the same result.
  EXPECT_EQ(hash("All", 36, 0), 0x0000682Cu);
  EXPECT_EQ(hash("ALL", 36, 0), 0x0000682Cu);
  // This attribute bit sets the top bit of the hash and leaves the rest alone.
  EXPECT_EQ(hash("All", 36, 0x0004), 0x8000682Cu);
  EXPECT_EQ(hash("All\0Sysop", 9, 0), 0x0000682Cu);  // stops at the NUL
  EXPECT_EQ(hash("Allx", 3, 0), 0x0000682Cu);        // and at the field size
  EXPECT_EQ(hash("", 36, 0), 0u);
  // Longer names push bits into the top nibble, which is folded back in
  // (without the fold these would be 0x789ABCD8 and 0x5AC88B62).
  EXPECT_EQ(hash("abcdefgh", 36, 0), 0x789ABEF8u);
  // The name before this one folds twice. After g the value is 0x6789ABC7, whose top nibble is
  // ORed in as 0x60 to give 0x6789ABE7; after h, 0x789ABED8 becomes 0x789ABEF8 in the same way.
  EXPECT_EQ(hash("Sysop Moderator", 36, 0), 0x5AEA8F72u);
}

}  // namespace
