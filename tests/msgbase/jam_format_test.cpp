/*
 * Checks the JAM format helpers on buffers in memory, without an area or a file: the MSGID
 * checksum, the two header codecs and the subfield walk. The encoders lay down the bytes that the
 * decoders and the walk then read back, and some fields are also read at their raw offsets.
 */
#include "msgbase/jam_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t crc_of(const std::string& s) { return jam_crc(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// The value a current writer stored for this MSGID, and the letter-case rule.
TEST(JamFormat, CrcIsTheKnownValueAndFoldsOnlyCapitals) {
  EXPECT_EQ(crc_of("2:5020/987 dbce0005"), 0xBB20B08Fu);
  EXPECT_EQ(crc_of("2:5020/987 DBCE0005"), 0xBB20B08Fu);
  EXPECT_NE(crc_of("2:5020/987 dbce0005 "), 0xBB20B08Fu);
  EXPECT_EQ(crc_of(""), 0xFFFFFFFFu);
  // The two bytes differ only by 0x20, as 'A' and 'a' do, so folding by that bit without a check
  // for A to Z would make them equal.
  EXPECT_NE(crc_of("\xC4"), crc_of("\xE4"));  // no byte beyond ASCII is folded
}

TEST(JamFormat, HeadersRoundTripFieldByField) {
  JamMessageHeader h;
  h.subfield_len = 77;
  h.times_read = 2;
  h.msgid_crc = 0x11223344;
  h.reply_crc = 0x55667788;
  h.reply_to = 7;
  h.reply_1st = 9;
  h.reply_next = 12;
  h.date_written = 1700000000;
  h.message_number = 42;
  h.attribute = kJamAttrDeleted | 1;
  h.txt_offset = 1234;
  h.txt_len = 99;
  uint8_t raw[kJamHeaderSize];
  encode_jam_header(h, raw);
  EXPECT_TRUE(jam_signature_at(raw));
  // Read straight from the bytes, since a round trip alone would also pass if encoder and decoder
  // agreed on a wrong place.
  EXPECT_EQ(get_le32(raw, kJamReplyToOffset), 7u);
  EXPECT_EQ(get_le32(raw, kJamReply1stOffset), 9u);
  EXPECT_EQ(get_le32(raw, kJamReplyNextOffset), 12u);
  const JamMessageHeader back = decode_jam_header(raw);
  EXPECT_EQ(back.subfield_len, 77u);
  EXPECT_EQ(back.message_number, 42u);
  EXPECT_EQ(back.attribute, kJamAttrDeleted | 1);
  EXPECT_EQ(back.reply_next, 12u);
  // The test never sets the revision, so a header filled field by field must still carry it.
  EXPECT_EQ(back.revision, kJamRevision);

  // The buffer starts as zeros, so the signature found below can only come from the encoder.
  uint8_t base[kJamBaseHeaderSize] = {};
  JamBaseHeader b;
  b.mod_counter = 0xFFFFFFFF;
  b.base_msg_num = 300;
  encode_jam_base_header(b, base);
  const JamBaseHeader bb = decode_jam_base_header(base);
  EXPECT_TRUE(bb.signature);
  EXPECT_EQ(bb.mod_counter, 0xFFFFFFFFu);
  EXPECT_EQ(bb.base_msg_num, 300u);
}

// Subfields must fill the header's subfield bytes exactly: a cut one, a
// length past the end, or bytes left over make the walk stop short.
TEST(JamFormat, SubfieldWalkFindsEachAndInsistsOnAnExactFill) {
  // Three subfields with 8-byte headers at 0, 11 and 19, ending at 32; the middle one has no data.
  std::vector<uint8_t> sf(8 + 3 + 8 + 0 + 8 + 5);
  encode_jam_subfield_header(kJamSubMsgid, 3, sf.data());
  std::memcpy(sf.data() + 8, "abc", 3);
  encode_jam_subfield_header(kJamSubPid, 0, sf.data() + 11);
  encode_jam_subfield_header(kJamSubReplyId, 5, sf.data() + 19);
  std::memcpy(sf.data() + 27, "de\0gh", 5);
  std::size_t at = 0;
  JamSubfield one;
  std::vector<std::pair<uint16_t, std::string>> seen;
  while (jam_next_subfield(sf.data(), sf.size(), &at, &one)) {
    seen.emplace_back(one.lo_id, std::string(reinterpret_cast<const char*>(one.data), one.length));
  }
  // The walk also returns false on damage; only `at` standing at the end shows that it used up
  // every byte.
  EXPECT_EQ(at, sf.size());
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], (std::pair<uint16_t, std::string>{kJamSubMsgid, "abc"}));
  EXPECT_EQ(seen[1], (std::pair<uint16_t, std::string>{kJamSubPid, ""}));
  EXPECT_EQ(seen[2], (std::pair<uint16_t, std::string>{kJamSubReplyId, std::string("de\0gh", 5)}));
  EXPECT_TRUE(jam_subfields_fill(sf.data(), sf.size()));
  for (std::size_t cut = 1; cut < sf.size(); ++cut) {
    // A cut at 11 or 19 leaves whole subfields and still fills; a cut at 12 leaves one byte that
    // cannot hold a header.
    const bool ends_on_a_boundary = cut == 11 || cut == 19;
    EXPECT_EQ(jam_subfields_fill(sf.data(), cut), ends_on_a_boundary) << cut;
  }
  EXPECT_TRUE(jam_subfields_fill(sf.data(), 0));
  // As a signed 32-bit number this length is -16, which a signed bounds check would let through.
  // It overwrites the first subfield's length, so it has to come after the checks on the intact
  // bytes.
  put_le32(sf.data(), kJsDatLen, 0xFFFFFFF0u);
  EXPECT_FALSE(jam_subfields_fill(sf.data(), sf.size()));
}

}  // namespace
