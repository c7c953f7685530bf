// The JAM form of the area generator: the same seed gives the same bytes,
// the messages are those of the Squish form, and the shares of deleted,
// moved and purged messages and of reader-made links come out as asked.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../../tools/area_generator.h"
#include "../../tools/jam_generator.h"
#include "msgbase/jam_format.h"
#include "support/temp_dir.h"

namespace {

GeneratorSettings settings(uint32_t count, uint32_t seed) {
  GeneratorSettings s;
  s.count = count;
  s.seed = seed;
  return s;
}

// The value of control field `name` of Squish control information, or "" when absent.
std::string control_field(const std::string& control, const std::string& name) {
  std::string key = "\x01" + name + ": ";
  std::size_t at = control.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  std::size_t end = control.find_first_of(std::string("\x01\0", 2), at);
  return control.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The ids of a message's subfields in their order, "id,id,...".
std::string ids_of(const JamAreaMessage& m) {
  std::string s;
  for (const JamSubfieldValue& f : m.subfields) s += (s.empty() ? "" : ",") + std::to_string(f.id);
  return s;
}

TEST(JamGenerator, SameSeedSameBytesOtherSeedOtherArea) {
  TempDir a, b, c;
  std::string err;
  const JamGeneratorSettings j;
  for (const auto& [dir, seed] : {std::pair<const TempDir*, uint32_t>{&a, 7}, {&b, 7}, {&c, 8}}) {
    const JamGeneratedArea g = generate_jam_area(settings(3000, seed), j);
    ASSERT_TRUE(write_jam_area(*dir / "g", g.messages, g.settings, &err)) << err;
  }
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    SCOPED_TRACE(ext);
    const std::string bytes = read_file(a / "g" + ext);
    ASSERT_GT(bytes.size(), 1024u);
    EXPECT_TRUE(bytes == read_file(b / "g" + ext));
    EXPECT_FALSE(bytes == read_file(c / "g" + ext));
  }
}

TEST(JamGenerator, OutputIsPinnedForSeed1) {
  // The same messages as the Squish form's pinned ones, in the subfield order of their writers.
  const JamGeneratedArea g = generate_jam_area(settings(4, 1), JamGeneratorSettings{});
  ASSERT_EQ(g.messages.size(), 4u);
  const JamAreaMessage& m = g.messages[0];
  EXPECT_EQ(ids_of(m), "6,5,4,2,0,3,2004,7,2001,2002,2000");
  const std::vector<std::string> data = {"Re: Old hard disks", "2:5020/5805.43 1b5c34f0", "2:5010/5568.96 e68ce6ce",
                                         "Pavel Becker", "2:5010/5568.96", "Elena Volkov", "0100",
                                         "Ferrowrite/W32 1.0", "5010/5568 5020/52 1000", "5010/5568 5020/52",
                                         "CHRS: CP866 2"};
  for (std::size_t i = 0; i < data.size() && i < m.subfields.size(); i++) EXPECT_EQ(m.subfields[i].data, data[i]);
  EXPECT_EQ(m.text,
            "Hello Elena Volkov!\r\rThe new version is on my file area.\r\r--- Ferrowrite/W32 1.0\r"
            " * Origin: Stone Tower BBS (2:5010/5568.96)\r");
  EXPECT_EQ(m.date_written, 1767225632u);  // 2026-01-01 00:00:32 UTC
  EXPECT_EQ(m.date_received, 1767226988u);
  EXPECT_EQ(ids_of(g.messages[1]), "4,5,0,2,3,6,7,2004,2000,2002,2001");
  EXPECT_EQ(ids_of(g.messages[2]), "6,4,2,0,3,2004,7,2001,2002,2000");
  EXPECT_EQ(g.messages[3].state, JamMessageState::kPurged);
  EXPECT_EQ(g.settings.base_msg_num, 1001u);
  EXPECT_EQ(g.settings.mod_counter, 4u);
  EXPECT_EQ(g.settings.date_created, 1767225600u);  // 2026-01-01 00:00:00 UTC
}

TEST(JamGenerator, MessagesAreThoseOfTheSquishForm) {
  for (uint32_t seed : {1u, 5u}) {
    SCOPED_TRACE(seed);
    const JamGeneratedArea g = generate_jam_area(settings(5000, seed), JamGeneratorSettings{});
    ASSERT_EQ(g.messages.size(), 5000u);
    std::size_t with_header = 0;
    for (const JamAreaMessage& m : g.messages) with_header += m.state != JamMessageState::kPurged;
    const std::vector<AreaMessage> squish = generate_messages(settings(uint32_t(with_header), seed));
    ASSERT_EQ(squish.size(), with_header);
    std::size_t k = 0;
    for (std::size_t i = 0; i < g.messages.size(); i++) {
      const JamAreaMessage& m = g.messages[i];
      if (m.state == JamMessageState::kPurged) continue;
      const AreaMessage& s = squish[k++];
      ASSERT_EQ(s.uid, i + 1) << "record " << i << " holds the message of slot " << i;
      EXPECT_EQ(jam_subfield(m, kJamSubMsgid), control_field(s.control, "MSGID"));
      EXPECT_EQ(jam_subfield(m, kJamSubReplyId), control_field(s.control, "REPLY"));
      EXPECT_EQ(jam_subfield(m, kJamSubPid), control_field(s.control, "PID"));
      EXPECT_EQ(jam_subfield(m, kJamSubTzutc), control_field(s.control, "TZUTC"));
      EXPECT_EQ(jam_subfield(m, kJamSubSenderName), s.from);
      EXPECT_EQ(jam_subfield(m, kJamSubReceiverName), s.to);
      EXPECT_EQ(jam_subfield(m, kJamSubSubject), s.subject);
      EXPECT_EQ(m.text, s.text);
      if (HasFailure()) return;
    }
  }
}

TEST(JamGenerator, CountsRecordsFromTheBase) {
  const uint32_t counts[] = {0, 1, 2, 1000};
  for (uint32_t count : counts) {
    SCOPED_TRACE(count);
    JamGeneratorSettings j;
    j.base_msg_num = 77;
    const JamGeneratedArea g = generate_jam_area(settings(count, 3), j);
    EXPECT_EQ(g.messages.size(), count);
    EXPECT_EQ(g.settings.base_msg_num, 77u);
  }
}

// Shares measured on a generated area.
struct Measured {
  double deleted = 0;       // of the messages
  double moved = 0;         // of the messages not deleted
  double purged = 0;        // of the records
  double linked = 0;        // of the replies whose parent has a record: reply_to names it
  double mislinked = 0;     // of the messages: reply_to names another number
  double msgid_first = 0;   // of the messages: the MSGID is the first subfield
  std::set<uint16_t> ids;   // every subfield id that occurs
  std::size_t daddr_without_reply = 0;
};

// Measures `g`, the JAM form of `twin`, which tells each message's parent slot.
Measured measure(const JamGeneratedArea& g, const GeneratedArea& twin) {
  Measured r;
  const uint32_t base = g.settings.base_msg_num;
  std::size_t deleted = 0, moved = 0, parented = 0, linked = 0, mislinked = 0, first = 0;
  for (const GeneratedMessage& t : twin.messages) {
    const JamAreaMessage& m = g.messages[t.slot];
    deleted += m.state == JamMessageState::kDeleted;
    moved += m.state == JamMessageState::kMoved;
    first += !m.subfields.empty() && m.subfields[0].id == kJamSubMsgid;
    for (const JamSubfieldValue& f : m.subfields) r.ids.insert(f.id);
    const std::string reply = jam_subfield(m, kJamSubReplyId);
    if (reply.empty() && !jam_subfield(m, kJamSubDAddress).empty()) r.daddr_without_reply++;
    const uint32_t parent = t.parent_slot == kNoSlot ? 0 : base + t.parent_slot;
    if (parent) parented++;
    if (m.reply_to && m.reply_to == parent) {
      linked++;
      // The record it names carries the MSGID that its REPLY names, or was purged.
      const JamAreaMessage& p = g.messages[m.reply_to - base];
      if (p.state != JamMessageState::kPurged) {
        EXPECT_EQ(jam_subfield(p, kJamSubMsgid), reply);
      }
    } else if (m.reply_to) {
      mislinked++;
    }
  }
  const double messages = double(twin.messages.size());
  r.deleted = double(deleted) / messages;
  r.moved = double(moved) / (messages - double(deleted));
  r.purged = double(g.messages.size() - twin.messages.size()) / double(g.messages.size());
  r.linked = parented ? double(linked) / double(parented) : 0;
  r.mislinked = double(mislinked) / messages;
  r.msgid_first = double(first) / messages;
  return r;
}

TEST(JamGenerator, SharesComeOutAsAsked) {
  struct Case {
    double deleted, moved, purged, linked, mislinked;
  };
  const Case cases[] = {
      {0.02, 0.01, 0.02, 0.1, 0.01},  // the defaults
      {0, 0, 0, 0, 0},
      {0.5, 0.2, 0.3, 1, 0},
      {0.1, 1, 0, 0.5, 0.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "deleted " << c.deleted << " moved " << c.moved << " purged " << c.purged
                                    << " linked " << c.linked << " mislinked " << c.mislinked);
    GeneratorSettings s = settings(20000, 11);
    s.purged_share = c.purged;
    JamGeneratorSettings j;
    j.deleted_share = c.deleted;
    j.moved_share = c.moved;
    j.linked_share = c.linked;
    j.mislinked_share = c.mislinked;
    const Measured r = measure(generate_jam_area(s, j), generate_area(s, true));
    EXPECT_NEAR(r.deleted, c.deleted, 0.015);
    EXPECT_NEAR(r.moved, c.moved, 0.015);
    EXPECT_NEAR(r.purged, c.purged, 0.015);
    // A message both linked and mislinked counts as mislinked, so the linked share is that of the rest.
    EXPECT_NEAR(r.linked, c.linked * (1 - c.mislinked), 0.02);
    EXPECT_NEAR(r.mislinked, c.mislinked, 0.01);
    EXPECT_GT(r.msgid_first, 0.1);  // some programs store MSGID first ...
    EXPECT_LT(r.msgid_first, 0.4);  // ... most do not
    EXPECT_EQ(r.ids, (std::set<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 2000, 2001, 2002, 2004}));
    EXPECT_EQ(r.daddr_without_reply, 0u);
  }
}

TEST(JamGenerator, GeneratedAreaIsWritableWithAMovedHeaderAtTheEnd) {
  TempDir dir;
  std::string err;
  GeneratorSettings s = settings(2000, 5);
  JamGeneratorSettings j;
  j.moved_share = 0.05;
  const JamGeneratedArea g = generate_jam_area(s, j);
  ASSERT_TRUE(write_jam_area(dir / "g", g.messages, g.settings, &err)) << err;
  const std::string jdx = read_file(dir / "g.jdx"), jhr = read_file(dir / "g.jhr");
  ASSERT_EQ(jdx.size(), 2000u * kJamIndexRecordSize);
  std::size_t last_moved = 0;
  for (std::size_t i = 0; i < g.messages.size(); i++) {
    if (g.messages[i].state == JamMessageState::kMoved) last_moved = i;
  }
  ASSERT_GT(last_moved, 0u);
  const JamIndexRecord rec = decode_jam_index_record(reinterpret_cast<const uint8_t*>(jdx.data()) + last_moved * 8);
  const JamMessageHeader h = decode_jam_header(reinterpret_cast<const uint8_t*>(jhr.data()) + rec.header_offset);
  EXPECT_EQ(rec.header_offset + kJamHeaderSize + h.subfield_len, jhr.size());
  EXPECT_EQ(h.message_number, 1001u + last_moved);
}

}  // namespace
