// Linking and clearing real Squish areas with the real binary: exact output,
// the resulting headers, and nothing but link bytes changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "area_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

const std::string kBanner = "KESTRAN v1.00\n\n";

std::string id(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " 2:5020/1 %08x", n);
  return buf;
}

// A message whose MSGID is id(msgid) (none for 0) and whose REPLY is id(reply) (none for 0).
AreaMessage msg(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.subject = "Subject " + std::to_string(msgid);
  if (msgid) m.control += "\x01MSGID:" + id(msgid);
  if (reply) m.control += "\x01REPLY:" + id(reply);
  m.control += "\x01PID: test";
  m.text = "Hello.\rBye.\r";
  return m;
}

// An area of `n` messages, message m carrying MSGID id(m) and no REPLY.
std::vector<AreaMessage> plain_area(unsigned n) {
  std::vector<AreaMessage> v;
  for (unsigned m = 1; m <= n; ++m) v.push_back(msg(m));
  return v;
}

StoredLinks links(uint32_t uid, uint32_t replyto, std::vector<uint32_t> replies = {}) {
  StoredLinks s;
  s.uid = uid;
  s.replyto = replyto;
  for (std::size_t k = 0; k < replies.size(); ++k) s.replies[k] = replies[k];
  return s;
}

// Drops the closing summary line "\nN (R/s) linked U updated.\n", whose
// rate depends on the clock.
std::string without_summary(const std::string& out) {
  const std::string tail = " updated.\n";
  if (out.size() < tail.size() || out.compare(out.size() - tail.size(), tail.size(), tail) != 0) return out;
  const std::size_t start = out.rfind("\n", out.size() - tail.size());
  if (start == std::string::npos || out.find(" linked ", start) == std::string::npos) return out;
  return out.substr(0, start);
}

class LinkRun : public testing::Test {
 protected:
  TempDir dir;
  std::string area = dir / "echo";

  void make(const std::vector<AreaMessage>& msgs) {
    std::string err;
    ASSERT_TRUE(write_area(area, msgs, &err)) << err;
  }
  // Links in option form through a one-line Squish configuration.
  ProgramResult run_config(const std::vector<std::string>& extra) {
    write_file(dir / "squish.cfg", "EchoArea ECHO " + area + " -$\n");
    std::vector<std::string> args = {"-S" + dir / "squish.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_kestran(args);
  }
};

TEST_F(LinkRun, OneReplyInAHundredAndTwentyMessages) {
  std::vector<AreaMessage> msgs = plain_area(120);
  msgs[56] = msg(57, 12);
  make(msgs);

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 2, 120));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 120u);
  for (uint32_t m = 1; m <= 120; ++m) {
    StoredLinks want = links(m, 0);
    if (m == 12) want = links(12, 0, {57});
    if (m == 57) want = links(57, 12);
    EXPECT_EQ(got[m - 1], want) << "message " << m;
  }

  // A second run finds every link in place and rewrites nothing.
  ProgramResult again = run_kestran({area});
  EXPECT_EQ(again.out, kBanner + pass_output(area, "Link", 0, 120));
  EXPECT_EQ(read_links(area), got);
}

TEST_F(LinkRun, DuplicateMsgidsLinkOnlyTheHighestHolder) {
  std::vector<AreaMessage> msgs = plain_area(10);
  msgs[2] = msg(8);     // message 3 repeats message 8's MSGID
  msgs[4] = msg(5, 8);  // message 5 answers it, but only 8 keeps the MSGID
  msgs[8] = msg(9, 8);  // message 9 answers message 8
  make(msgs);

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 2, 10));
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") 1 MSGID dupes:" + id(8) + "\n");
  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[7], links(8, 0, {9}));
  EXPECT_EQ(got[8], links(9, 8));
  EXPECT_EQ(got[4], links(5, 0));
  EXPECT_EQ(got[2], links(3, 0));
}

// The tenth field never takes a new link: nine slots, highest reply first.
TEST_F(LinkRun, TwelveRepliesFillNineSlotsHighestFirst) {
  std::vector<AreaMessage> msgs = {msg(1)};
  for (unsigned m = 2; m <= 13; ++m) msgs.push_back(msg(m, 1));
  make(msgs);

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 10, 13));
  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 13u);
  EXPECT_EQ(got[0], links(1, 0, {13, 12, 11, 10, 9, 8, 7, 6, 5}));
  for (uint32_t m = 2; m <= 4; ++m) EXPECT_EQ(got[m - 1], links(m, 0)) << m;
  for (uint32_t m = 5; m <= 13; ++m) EXPECT_EQ(got[m - 1], links(m, 1)) << m;
}

// A parent whose slots 0..8 hold replies from an earlier run, and a new
// reply, message 11. Whatever the tenth field holds (0 or the own id, with
// the own-id attribute set or clear), the reply is not placed there and
// keeps reply-to 0: nothing is rewritten, and no reply points at a parent
// that does not list it.
TEST_F(LinkRun, TenthFieldNeverTakesANewReply) {
  struct Case {
    uint32_t attr;
    uint32_t tenth;
  };
  for (const Case c : {Case{0x00020000, 0}, Case{0x00020000, 1}, Case{0, 0}, Case{0, 1}}) {
    SCOPED_TRACE("attribute " + std::to_string(c.attr) + ", tenth field " + std::to_string(c.tenth));
    std::vector<AreaMessage> msgs = {msg(1)};
    msgs[0].attr = c.attr;
    for (unsigned m = 2; m <= 11; ++m) {
      msgs.push_back(msg(m, 1));
      if (m <= 10) {
        msgs[0].replies[m - 2] = m;
        msgs.back().replyto = 1;
      }
    }
    msgs[0].replies[9] = c.tenth;
    make(msgs);
    const std::string sqd = read_file(area + ".sqd");

    ProgramResult r = run_kestran({area});
    EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 0, 11));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(area + ".sqd"), sqd);
  }
}

// With the own-id attribute the tenth field is the message's own id and no
// link: clearing an area that has no links rewrites nothing.
TEST_F(LinkRun, ClearModeLeavesOwnIdsAlone) {
  std::vector<AreaMessage> msgs = plain_area(6);
  for (AreaMessage& m : msgs) m.own_uid = true;
  msgs[5].own_uid = false;
  msgs[5].replies[9] = 2;  // an old link in the tenth field, which is cleared
  make(msgs);

  ProgramResult r = run_config({"-C"});
  EXPECT_EQ(without_summary(r.out), kBanner + pass_output(area, "Clear", 1, 6));
  EXPECT_EQ(r.err, "");
  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[5], links(6, 0));
  EXPECT_EQ(without_summary(run_config({"-C"}).out), kBanner + pass_output(area, "Clear", 0, 6));
}

TEST_F(LinkRun, LinksFromAnEarlierRunAreKeptAndExtended) {
  // Message 1 already links replies 2 and 3 (and they link back); 4 is new.
  std::vector<AreaMessage> msgs = {msg(1), msg(2, 1), msg(3, 1), msg(4, 1)};
  msgs[0].replies = {3, 2};
  msgs[1].replyto = 1;
  msgs[2].replyto = 1;
  make(msgs);

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 2, 4));
  std::vector<StoredLinks> got = read_links(area);
  EXPECT_EQ(got, (std::vector<StoredLinks>{links(1, 0, {3, 2, 4}), links(2, 1), links(3, 1),
                                           links(4, 1)}));
}

TEST_F(LinkRun, ClearModeEmptiesEveryLink) {
  std::vector<AreaMessage> msgs = {msg(1), msg(2, 1), msg(3, 1), msg(4), msg(5)};
  make(msgs);
  ASSERT_EQ(run_kestran({area}).status, 0);

  ProgramResult r = run_config({"-C"});
  EXPECT_EQ(without_summary(r.out), kBanner + pass_output(area, "Clear", 3, 5));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  for (const StoredLinks& s : read_links(area)) EXPECT_EQ(s, links(s.uid, 0));

  // Nothing is left to clear.
  EXPECT_EQ(without_summary(run_config({"-C"}).out), kBanner + pass_output(area, "Clear", 0, 5));
}

TEST_F(LinkRun, ClearAfterAnAreaPathIsIgnored) {
  make({msg(1), msg(2, 1)});
  ProgramResult r = run_kestran({area, "-C"});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 2, 2));
  EXPECT_EQ(read_links(area), (std::vector<StoredLinks>{links(1, 0, {2}), links(2, 1)}));
}

TEST_F(LinkRun, OwnUniqueIdSurvivesLinkingAndClearing) {
  // Every header keeps its own unique id at byte 214, so the parent has
  // nine free slots for its ten replies: the lowest-numbered stays unlinked.
  std::vector<AreaMessage> msgs = {msg(1)};
  for (unsigned m = 2; m <= 11; ++m) msgs.push_back(msg(m, 1));
  for (AreaMessage& m : msgs) m.own_uid = true;
  make(msgs);

  ASSERT_EQ(run_kestran({area}).out, kBanner + pass_output(area, "Link", 10, 11));
  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 11u);
  StoredLinks parent = links(1, 0, {11, 10, 9, 8, 7, 6, 5, 4, 3, 1});
  parent.attr = 0x00020000;
  EXPECT_EQ(got[0], parent);
  EXPECT_EQ(got[1].replyto, 0u);
  for (uint32_t m = 2; m <= 11; ++m) EXPECT_EQ(got[m - 1].replies[9], m) << m;

  ProgramResult r = run_config({"-C"});
  EXPECT_EQ(r.status, 0);
  got = read_links(area);
  for (uint32_t m = 1; m <= 11; ++m) {
    StoredLinks want = links(m, 0);
    want.attr = 0x00020000;
    want.replies[9] = m;
    EXPECT_EQ(got[m - 1], want) << m;
  }
}

TEST_F(LinkRun, OnlyLinkBytesChange) {
  std::vector<AreaMessage> msgs;
  for (unsigned m = 1; m <= 40; ++m) {
    AreaMessage a = msg(m, m > 1 ? (m * 7) % (m - 1) + 1 : 0);
    a.text = std::string(m * 3, char('a' + m % 26)) + "\r";
    if (m % 3 == 0) a.control.push_back('\0');
    a.own_uid = m % 4 == 0;
    msgs.push_back(a);
  }
  make(msgs);
  const std::string sqd = read_file(area + ".sqd");
  const std::string sqi = read_file(area + ".sqi");

  ProgramResult r = run_kestran({area});
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.err, "");
  const std::string linked = read_file(area + ".sqd");
  EXPECT_NE(linked, sqd);
  EXPECT_EQ(diff_outside_links(sqd, linked, sqi), "");
  EXPECT_EQ(read_file(area + ".sqi"), sqi);

  run_config({"-C"});
  EXPECT_EQ(diff_outside_links(sqd, read_file(area + ".sqd"), sqi), "");
  EXPECT_EQ(read_file(area + ".sqi"), sqi);
}

TEST_F(LinkRun, EmptyAreaPrintsOneLine) {
  make({});
  ProgramResult r = run_kestran({area});
  char line[512];
  std::snprintf(line, sizeof line, "%-30s Empty\n", area.c_str());
  EXPECT_EQ(r.out, kBanner + line);
  EXPECT_EQ(r.err, "");
}

}  // namespace
