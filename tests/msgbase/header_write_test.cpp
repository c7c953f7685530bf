// A header rewrite changes the link bytes of that header and nothing else;
// with attribute 0x00020000 set, bytes 214..217 keep their stored value.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"
#include "squish_fixture.h"
#include "support/temp_dir.h"

namespace {

using Links = std::array<uint32_t, 11>;  // reply-to, then the ten reply slots

struct RewriteCase {
  const char* name;
  uint32_t n;                 // message rewritten
  Links links;                // what the caller puts into its header
  uint32_t caller_attr_flip;  // attribute bits the caller toggles in its copy (never written)
  Links on_disk;              // the links the header must hold afterwards
};

// Three messages: 1 without the own-uid bit (stale links), 2 and 3 with it.
std::vector<AreaMessage> rewrite_messages() {
  std::vector<AreaMessage> m = three_messages();
  m[0].replyto = 77;
  m[0].replies = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  m[1].own_uid = true;
  m[1].replies = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  m[2].own_uid = true;
  m[2].replyto = 2;
  return m;
}

TEST(HeaderRewrite, OnlyTheLinkBytesChange) {
  const Links fresh = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  const Links zero = {};
  const std::vector<RewriteCase> cases = {
      {"bit clear: all eleven links written", 1, fresh, 0, fresh},
      {"bit clear: links cleared, slot 9 too", 1, zero, 0, zero},
      {"bit clear: caller sets the bit in its copy", 1, fresh, kAttrUidValid, fresh},
      {"bit set: slot 9 changed by caller keeps own uid", 2, fresh, 0,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 2}},
      {"bit set: slot 9 cleared by caller keeps own uid", 3, zero, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
      {"bit set: caller clears the bit in its copy", 2, fresh, kAttrUidValid,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 2}},
      {"caller also changes other attribute bits", 3, fresh, 0x0004 | 0x0100,
       {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 3}},
  };
  for (const RewriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string base = dir / "area";
    ASSERT_TRUE(make_area(base, rewrite_messages()));
    const AreaSnapshot before = snapshot(base);
    const uint32_t frame = frame_of(before, c.n);
    const bool own_uid = get32(before.sqd, frame + 28) & kAttrUidValid;

    AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    ASSERT_NE(area, nullptr);
    MessageHandle* msg = message_open(area, kOpenUpdate, c.n);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    // Change every byte of the caller's copy outside the links too: none of
    // it may reach the file.
    for (std::size_t i = 4; i < kHeaderSize; ++i)
      if (i < kReplyToOffset || i >= 218) h.bytes[i] ^= 0x5A;
    put_le32(h.bytes, 0, header_attr(h) ^ c.caller_attr_flip);
    set_header_replyto(h, c.links[0]);
    for (int k = 0; k < kReplySlots; ++k) set_header_reply(h, k, c.links[std::size_t(k) + 1]);
    ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    // The handle shows what is now stored.
    MessageHeader again;
    ASSERT_EQ(message_read(msg, &again, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(header_replyto(again), c.on_disk[0]);
    EXPECT_EQ(header_reply(again, 9), c.on_disk[10]);
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(area_close(area), 0);

    // Byte for byte: the index is unchanged, the data file differs at most in
    // the written link range of that header.
    const AreaSnapshot after = snapshot(base);
    EXPECT_EQ(first_difference(before.sqi, after.sqi), -1);
    ASSERT_EQ(after.sqd.size(), before.sqd.size());
    const std::size_t from = frame + 28 + kReplyToOffset;
    const std::size_t to = frame + 28 + (own_uid ? 214 : 218);
    for (std::size_t i = 0; i < before.sqd.size(); ++i) {
      if (i < from || i >= to) {
        ASSERT_EQ(after.sqd[i], before.sqd[i]) << "byte " << i;
      }
    }
    for (int k = 0; k < 11; ++k)
      EXPECT_EQ(get32(after.sqd, frame + 28 + kReplyToOffset + 4 * std::size_t(k)), c.on_disk[std::size_t(k)])
          << "link " << k;

    // And the layer reads back the same.
    area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
    ASSERT_NE(area, nullptr);
    msg = message_open(area, kOpenRead, c.n);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(header_replyto(h), c.on_disk[0]);
    for (int k = 0; k < kReplySlots; ++k) EXPECT_EQ(header_reply(h, k), c.on_disk[std::size_t(k) + 1]) << k;
    EXPECT_EQ(message_close(msg), 0);
    EXPECT_EQ(area_close(area), 0);
  }
}

// The own-uid rule follows the header as stored when the update open read it,
// not as it was when the area was opened: another program may set the bit in
// between.
TEST(HeaderRewrite, OwnUidBitIsTakenFromTheHeaderReadUnderTheLock) {
  TempDir dir;
  std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);

  AreaSnapshot files = snapshot(base);
  const uint32_t frame = frame_of(files, 2);
  put32(files.sqd, frame + 28, get32(files.sqd, frame + 28) | kAttrUidValid);
  put32(files.sqd, frame + 28 + 214, 2);
  ASSERT_TRUE(restore(base, files));

  MessageHandle* msg = message_open(area, kOpenUpdate, 2);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
  set_header_reply(h, 0, 3);
  set_header_reply(h, 9, 0);
  ASSERT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(area_close(area), 0);

  AreaSnapshot after = snapshot(base);
  EXPECT_EQ(get32(after.sqd, frame + 28 + 178), 3u);
  EXPECT_EQ(get32(after.sqd, frame + 28 + 214), 2u);
  put32(files.sqd, frame + 28 + 178, 3);
  EXPECT_EQ(first_difference(files.sqd, after.sqd), -1);
}

}  // namespace

// Inside one hold of the lock a header is re-read from the bytes the batch
// read under it: a second update of the same message must see the first
// one's write, or it would write the old links back over it.
TEST(HeaderRewrite, SecondUpdateInOneBatchSeesTheFirstWrite) {
  TempDir dir;
  const std::string base = dir / "area";
  ASSERT_TRUE(make_area(base, three_messages()));
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  ASSERT_EQ(area_lock(area, 1, 3), 0);
  for (int slot = 0; slot < 2; ++slot) {
    SCOPED_TRACE("update " + std::to_string(slot + 1));
    MessageHandle* msg = message_open(area, kOpenUpdate, 1);
    ASSERT_NE(msg, nullptr);
    MessageHeader h;
    ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
    if (slot == 1) {
      EXPECT_EQ(header_reply(h, 0), 2u);
    }
    set_header_reply(h, slot, uint32_t(2 + slot));
    EXPECT_EQ(message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(message_close(msg), 0);
  }
  EXPECT_EQ(area_unlock(area), 0);
  EXPECT_EQ(area_close(area), 0);

  area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  ASSERT_NE(area, nullptr);
  MessageHandle* msg = message_open(area, kOpenRead, 1);
  ASSERT_NE(msg, nullptr);
  MessageHeader h;
  ASSERT_EQ(message_read(msg, &h, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_EQ(header_reply(h, 0), 2u);
  EXPECT_EQ(header_reply(h, 1), 3u);
  EXPECT_EQ(message_close(msg), 0);
  EXPECT_EQ(area_close(area), 0);
}
