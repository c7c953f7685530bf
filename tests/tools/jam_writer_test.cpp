/*
 * Writes one small JAM area with write_jam_area, reads its three files back as raw bytes and
 * checks them with the decoders of the JAM format layer. The four messages are live, deleted,
 * purged and moved, so a single walk over the index meets a plain header, a deleted one, an empty
 * record and a relocated one. The index gives the offset of each header, and the decoded headers
 * are collected for the field checks after the loop. The end of the header file is then measured
 * backwards to find the old copy of the moved header.
 */
#include "tools/jam_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/jam_format.h"
#include "support/temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The pointer is valid only while `s` lives unchanged, and nothing here checks the offset against
// its size.
const uint8_t* at(const std::string& s, std::size_t offset) { return reinterpret_cast<const uint8_t*>(s.data()) + offset; }

// Every kind of message a real area holds, laid out as the format notes say:
// numbers from base_msg_num, a record per number, the moved header's live
// copy after the last header with its old copy deleted in place.
TEST(JamWriter, WritesLiveDeletedPurgedAndMovedMessages) {
  TempDir dir;
  const std::string base = dir / "area";
  std::vector<JamAreaMessage> msgs = {
      jam_message("Anna", "First", "2:5020/1 00000001", "", "hello"),
      jam_message("Boris", "Re: First", "2:5020/2 00000002", "2:5020/1 00000001"),
      jam_message("Carla", "Gone", "2:5020/3 00000003", ""),
      jam_message("Dirk", "Moved", "2:5020/4 00000004", "2:5020/1 00000001", "text"),
  };
  msgs[1].state = JamMessageState::kDeleted;
  msgs[2].state = JamMessageState::kPurged;
  msgs[3].state = JamMessageState::kMoved;
  msgs[3].reply_to = 300;
  JamAreaSettings settings;
  settings.base_msg_num = 300;
  settings.mod_counter = 7;
  std::string err;
  ASSERT_TRUE(write_jam_area(base, msgs, settings, &err)) << err;

  const std::string jhr = slurp(base + ".jhr"), jdx = slurp(base + ".jdx"), jdt = slurp(base + ".jdt");
  const JamBaseHeader bh = decode_jam_base_header(at(jhr, 0));
  EXPECT_TRUE(bh.signature);
  EXPECT_EQ(bh.base_msg_num, 300u);
  EXPECT_EQ(bh.mod_counter, 7u);
  // Live and moved messages count as active, deleted and purged ones do not.
  EXPECT_EQ(bh.active_msgs, 2u);
  ASSERT_EQ(jdx.size(), 4 * kJamIndexRecordSize);
  EXPECT_EQ(jdt, "hellotext");

  std::vector<JamMessageHeader> headers;
  for (int i = 0; i < 4; ++i) {
    const JamIndexRecord r = decode_jam_index_record(at(jdx, std::size_t(i) * kJamIndexRecordSize));
    // The purged message keeps its index record but has no header. Skipping it leaves three
    // entries in `headers`, so headers[2] is the moved message, number 303.
    if (i == 2) {
      EXPECT_TRUE(jam_record_empty(r));
      continue;
    }
    ASSERT_LT(r.header_offset + kJamHeaderSize, jhr.size() + 1);
    const JamMessageHeader h = decode_jam_header(at(jhr, r.header_offset));
    EXPECT_TRUE(h.signature) << i;
    EXPECT_EQ(h.message_number, 300u + uint32_t(i));
    EXPECT_TRUE(jam_subfields_fill(at(jhr, r.header_offset + kJamHeaderSize), h.subfield_len)) << i;
    headers.push_back(h);
  }
  EXPECT_EQ(headers[0].attribute & kJamAttrDeleted, 0u);
  EXPECT_EQ(headers[0].reply_crc, kJamNoCrc);
  EXPECT_NE(headers[1].attribute & kJamAttrDeleted, 0u);
  EXPECT_EQ(headers[2].attribute & kJamAttrDeleted, 0u);
  EXPECT_EQ(headers[2].reply_to, 300u);
  // The text file holds "hello" and then "text", so the moved message's text starts after 5 bytes.
  EXPECT_EQ(headers[2].txt_offset, 5u);
  EXPECT_EQ(headers[2].msgid_crc, jam_crc(reinterpret_cast<const uint8_t*>("2:5020/4 00000004"), 17));

  // The moved header's live copy is the last one; its old copy stands deleted before it.
  const uint32_t live = get_le32(at(jdx, 3 * kJamIndexRecordSize), kJxHeaderOffset);
  EXPECT_EQ(live + kJamHeaderSize + headers[2].subfield_len, jhr.size());
  const std::size_t old_copy = live - (kJamHeaderSize + headers[2].subfield_len);
  const JamMessageHeader stale = decode_jam_header(at(jhr, old_copy));
  EXPECT_EQ(stale.message_number, 303u);
  EXPECT_NE(stale.attribute & kJamAttrDeleted, 0u);
}

}  // namespace
