// The synthetic area generator: the same seed gives the same bytes, the
// shares come out as asked, and the control information looks like
// echomail (one MSGID per message, REPLY naming earlier messages).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "../../tools/area_generator.h"
#include "support/temp_dir.h"

namespace {

// The value of control field `name` ("MSGID", "REPLY"), or "" when absent.
std::string field(const std::string& control, const std::string& name) {
  std::string key = "\x01" + name + ": ";
  std::size_t at = control.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  std::size_t end = control.find_first_of(std::string("\x01\0", 2), at);
  return control.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

GeneratorSettings settings(uint32_t count, double replies, double dupes, uint32_t seed) {
  GeneratorSettings s;
  s.count = count;
  s.reply_share = replies;
  s.dupe_share = dupes;
  s.seed = seed;
  return s;
}

TEST(AreaGenerator, SameSeedSameBytesOtherSeedOtherArea) {
  // Same file name in three directories, so that the base name in the data header agrees.
  TempDir a, b, c;
  std::string err;
  ASSERT_TRUE(write_area(a / "g", generate_messages(settings(3000, 0.6, 0.01, 7)), &err)) << err;
  ASSERT_TRUE(write_area(b / "g", generate_messages(settings(3000, 0.6, 0.01, 7)), &err)) << err;
  ASSERT_TRUE(write_area(c / "g", generate_messages(settings(3000, 0.6, 0.01, 8)), &err)) << err;
  std::string sqd = read_file(a / "g.sqd");
  ASSERT_GT(sqd.size(), 256u);
  EXPECT_TRUE(sqd == read_file(b / "g.sqd"));
  EXPECT_TRUE(read_file(a / "g.sqi") == read_file(b / "g.sqi"));
  EXPECT_FALSE(sqd == read_file(c / "g.sqd"));
}

TEST(AreaGenerator, OutputIsPinnedForSeed1) {
  // The generator's own pseudo-random source makes areas identical on every
  // platform; a change here changes every benchmark area.
  std::vector<AreaMessage> m = generate_messages(settings(3, 0.6, 0.01, 1));
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].control,
            "\x01MSGID: 2:5010/5568.96 e68ce6ce\x01REPLY: 2:5020/5805.43 1b5c34f0\x01PID: Ferrowrite/W32 1.0"
            "\x01" "CHRS: CP866 2\x01TZUTC: 0100");
  EXPECT_EQ(m[1].control,
            "\x01MSGID: 2:450/7148.1 6c6c65fb\x01REPLY: 2:5010/5568.96 e68ce6ce\x01PID: Tern/2 1.21"
            "\x01" "CHRS: CP866 2\x01TZUTC: 0000");
  EXPECT_EQ(m[1].to, m[0].from);
  EXPECT_EQ(m[1].subject, "Re: " + m[0].subject.substr(4));
}

TEST(AreaGenerator, CountAndAscendingUniqueIds) {
  const uint32_t counts[] = {0, 1, 2, 1000};
  for (uint32_t count : counts) {
    SCOPED_TRACE(count);
    std::vector<AreaMessage> m = generate_messages(settings(count, 0.6, 0.05, 3));
    ASSERT_EQ(m.size(), count);
    for (std::size_t i = 1; i < m.size(); i++) ASSERT_LT(m[i - 1].uid, m[i].uid);
    if (count) {
      EXPECT_GE(m[0].uid, 1u);
    }
  }
}

// Shares measured on a generated area.
struct Measured {
  double replies = 0;         // share with a REPLY field
  double dupes = 0;           // share whose MSGID an earlier message already had
  double replies_found = 0;   // share of REPLY values that are an earlier message's MSGID
  double nul_terminated = 0;  // share whose control information ends in NUL
  bool reply_to_later = false;
  bool bad_control = false;   // not starting with 0x01, or a NUL before the end
};

Measured measure(const std::vector<AreaMessage>& msgs) {
  Measured r;
  std::set<std::string> seen;
  std::size_t replies = 0, dupes = 0, found = 0, nul = 0;
  std::unordered_map<std::string, std::size_t> first_at;
  for (std::size_t i = 0; i < msgs.size(); i++) first_at.emplace(field(msgs[i].control, "MSGID"), i);
  for (std::size_t i = 0; i < msgs.size(); i++) {
    const std::string& c = msgs[i].control;
    if (c.empty() || c[0] != '\x01' || c.find('\0') < c.size() - 1) r.bad_control = true;
    if (!c.empty() && c.back() == '\0') nul++;
    std::string id = field(c, "MSGID");
    if (id.empty()) r.bad_control = true;
    if (!seen.insert(id).second) dupes++;
    std::string reply = field(c, "REPLY");
    if (!reply.empty()) {
      replies++;
      auto it = first_at.find(reply);
      if (it != first_at.end()) {
        if (it->second < i) found++;
        else r.reply_to_later = true;
      }
    }
  }
  double n = double(msgs.size());
  r.replies = double(replies) / n;
  r.dupes = double(dupes) / n;
  r.replies_found = replies ? double(found) / double(replies) : 0;
  r.nul_terminated = double(nul) / n;
  return r;
}

TEST(AreaGenerator, SharesComeOutAsAsked) {
  struct Case {
    double replies, dupes;
  };
  const Case cases[] = {{0.6, 0.01}, {0.0, 0.0}, {1.0, 0.0}, {0.3, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "replies " << c.replies << " dupes " << c.dupes);
    std::vector<AreaMessage> msgs = generate_messages(settings(20000, c.replies, c.dupes, 11));
    Measured r = measure(msgs);
    EXPECT_NEAR(r.replies, c.replies, 0.02);
    EXPECT_NEAR(r.dupes, c.dupes, 0.01);
    if (c.dupes == 0) {
      EXPECT_EQ(r.dupes, 0.0) << "MSGIDs are unique unless duplicated on purpose";
    }
    if (c.replies > 0) {
      EXPECT_GT(r.replies_found, 0.9);  // most parents are in the area ...
      EXPECT_LT(r.replies_found, 1.0);  // ... and some are not
    }
    EXPECT_FALSE(r.reply_to_later);
    EXPECT_FALSE(r.bad_control);
    EXPECT_GT(r.nul_terminated, 0.2);  // some writers store a NUL, some do not
    EXPECT_LT(r.nul_terminated, 0.8);
  }
}

TEST(AreaGenerator, GeneratedAreaIsWritable) {
  TempDir dir;
  std::string err;
  std::vector<AreaMessage> msgs = generate_messages(settings(5000, 0.6, 0.05, 5));
  ASSERT_TRUE(write_area(dir / "g", msgs, &err)) << err;
  EXPECT_EQ(read_file(dir / "g.sqi").size(), 5000u * 12);
}

}  // namespace
