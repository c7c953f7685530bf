// Linking and clearing real Squish areas with the real binary: exact output,
// the resulting headers, and nothing but link bytes changed, also when the
// program is started with its standard streams closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

// A message whose MSGID is test_msgid(msgid) (none for 0) and whose REPLY is test_msgid(reply) (none for 0).
AreaMessage msg(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.subject = "Subject " + std::to_string(msgid);
  if (msgid) m.control += "\x01MSGID:" + test_msgid(msgid);
  if (reply) m.control += "\x01REPLY:" + test_msgid(reply);
  m.control += "\x01PID: test";
  m.text = "Hello.\rBye.\r";
  return m;
}

// An area of `n` messages, message m carrying MSGID test_msgid(m) and no REPLY.
std::vector<AreaMessage> plain_area(unsigned n) {
  std::vector<AreaMessage> v;
  for (unsigned m = 1; m <= n; ++m) v.push_back(msg(m));
  return v;
}

class LinkRun : public testing::Test {
 protected:
  TempDir dir;
  std::string area = dir / "echo";

  // Writes the area, over the one of an earlier step.
  void make(const std::vector<AreaMessage>& msgs) {
    std::string err;
    ASSERT_TRUE(write_area(area, msgs, &err, ExistingArea::kReplace)) << err;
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
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") 1 MSGID dupes:" + test_msgid(8) + "\n");
  std::vector<StoredLinks> got = read_links(area);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[7], links(8, 0, {9}));
  EXPECT_EQ(got[8], links(9, 8));
  EXPECT_EQ(got[4], links(5, 0));
  EXPECT_EQ(got[2], links(3, 0));
}

TEST_F(LinkRun, DuplicateWarningEscapesControlBytesOfTheMsgid) {
  // A poster's MSGID with a line feed, a forged error line and a terminal
  // escape: the warning stays one printable line, and the reply still links
  // to the holder of the very same bytes.
  const std::string forged = " 2:5020/1 1\n\nERROR: (" + area + ") MSGAPI open area failure.\x1b[2J";
  std::vector<AreaMessage> msgs = plain_area(3);
  msgs[0].control = "\x01MSGID:" + forged;
  msgs[1].control = "\x01MSGID:" + forged;
  msgs[2].control = "\x01MSGID:" + test_msgid(3) + "\x01REPLY:" + forged;
  make(msgs);

  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + pass_output(area, "Link", 2, 3));
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") 1 MSGID dupes: 2:5020/1 1\\x0a\\x0aERROR: (" + area +
                       ") MSGAPI open area failure.\\x1b[2J\n");
  EXPECT_EQ(read_links(area), (std::vector<StoredLinks>{links(1, 0), links(2, 0, {3}), links(3, 2)}));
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

// The comparison OnlyLinkBytesChange relies on: a change of bytes 214..217
// counts as a link change only where the header lacks the own-id attribute.
TEST(DiffOutsideLinks, OwnIdBytesAreNoLinkBytes) {
  struct Case {
    const char* name;
    bool own_uid;
    std::size_t at;  // header byte changed
    bool reported;
  };
  const Case cases[] = {
      {"reply-to, plain header", false, 174, false},
      {"reply-to, own id", true, 174, false},
      {"ninth slot, own id", true, 213, false},
      {"tenth slot, plain header", false, 214, false},
      {"own id", true, 214, true},
      {"last byte of the own id", true, 217, true},
      {"byte before the links", false, 173, true},
      {"date text after the links", false, 218, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    AreaMessage m;
    m.control = "\x01MSGID: 2:5020/1 00000001";
    m.own_uid = c.own_uid;
    std::string err;
    ASSERT_TRUE(write_area(dir / "a", {m}, &err)) << err;
    const std::string sqd = read_file(dir / "a.sqd");
    const std::string sqi = read_file(dir / "a.sqi");
    std::string changed = sqd;
    const std::size_t at = get_le32(reinterpret_cast<const uint8_t*>(sqi.data()), 0) + 28 + c.at;
    changed[at] = char(changed[at] ^ 0x5A);
    EXPECT_EQ(diff_outside_links(sqd, changed, sqi), c.reported ? "byte " + std::to_string(at) + " changed" : "");
  }
}

TEST_F(LinkRun, PathLongerThanItsFieldLinksNoArea) {
  // The first 255 characters of the configured path name another area,
  // which the path cut by the AREAS.BBS field would link. Neither area is
  // touched.
  std::string cut = dir.path + "/";
  cut.append(255 - cut.size(), 'a');
  const std::string whole = cut + "bb";
  std::string err;
  ASSERT_TRUE(write_area(cut, {msg(1), msg(2, 1)}, &err)) << err;
  ASSERT_TRUE(write_area(whole, {msg(1), msg(2, 1)}, &err)) << err;
  const std::string cut_sqd = read_file(cut + ".sqd"), whole_sqd = read_file(whole + ".sqd");
  write_file(dir / "squish.cfg", "EchoArea LONG " + whole + " -$\n");
  write_file(dir / "areas.bbs", "$" + whole + " LONG\n");

  ProgramResult r = run_kestran({"-S" + dir / "squish.cfg", "-A" + dir / "areas.bbs"});
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "\nERROR: (" + whole + ") Area path longer than 256 characters, area not linked.\n"
                   "\nERROR: (" + whole + ") Area path longer than 255 characters, area not linked.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(cut + ".sqd"), cut_sqd);
  EXPECT_EQ(read_file(whole + ".sqd"), whole_sqd);
}

TEST_F(LinkRun, EmptyAreaPrintsOneLine) {
  make({});
  ProgramResult r = run_kestran({area});
  EXPECT_EQ(r.out, kBanner + empty_line(area));
  EXPECT_EQ(r.err, "");
}

// Messages 3 and 4 answer message 2; messages 1 and 5 share a MSGID, so the
// run prints on both streams.
std::vector<AreaMessage> closed_streams_area() { return {msg(9), msg(2), msg(3, 2), msg(4, 2), msg(9)}; }

struct ClosedCase {
  const char* name;
  bool option_form;  // through a Squish configuration instead of the area path
  ChildStreams streams;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

// Started with standard streams closed, as `>&-` and `2>&-` in cron lines
// and hook scripts leave it, the program must never print into an area or
// a configuration file, and the area is linked as usual.
TEST_P(ClosedStreams, NothingPrintedReachesAFileAndTheAreaIsLinked) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  std::string err;
  ASSERT_TRUE(write_area(area, closed_streams_area(), &err)) << err;
  const std::string config = "EchoArea ECHO " + area + " -$\n";
  ASSERT_TRUE(write_file(dir / "squish.cfg", config));
  const std::string sqd = read_file(area + ".sqd");
  const std::string sqi = read_file(area + ".sqi");

  const std::vector<std::string> args = {c.option_form ? "-S" + dir / "squish.cfg" : area};
  const ProgramResult r = run_kestran(args, "", c.streams);

  const std::string want_out = kBanner + pass_output(area, "Link", 3, 5);
  const std::string want_err = "\nWARNING: (" + area + ") 1 MSGID dupes:" + test_msgid(9) + "\n";
  EXPECT_EQ(without_summary(r.out), c.streams.close_out ? "" : want_out);
  EXPECT_EQ(r.err, c.streams.close_err ? "" : want_err);
  EXPECT_EQ(r.status, 0);

  EXPECT_EQ(diff_outside_links(sqd, read_file(area + ".sqd"), sqi), "");
  EXPECT_EQ(read_file(area + ".sqi"), sqi);
  EXPECT_EQ(read_file(dir / "squish.cfg"), config);
  EXPECT_EQ(read_links(area), (std::vector<StoredLinks>{links(1, 0), links(2, 0, {4, 3}), links(3, 2),
                                                        links(4, 2), links(5, 0)}));
}

ChildStreams closed(bool in, bool out, bool err) {
  ChildStreams s;
  s.close_in = in;
  s.close_out = out;
  s.close_err = err;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClosedStreams,
    testing::Values(ClosedCase{"AreaOutputClosed", false, closed(false, true, false)},
                    ClosedCase{"AreaErrorClosed", false, closed(false, false, true)},
                    ClosedCase{"AreaBothClosed", false, closed(false, true, true)},
                    ClosedCase{"AreaAllThreeClosed", false, closed(true, true, true)},
                    ClosedCase{"ConfigOutputClosed", true, closed(false, true, false)},
                    ClosedCase{"ConfigErrorClosed", true, closed(false, false, true)},
                    ClosedCase{"ConfigBothClosed", true, closed(false, true, true)},
                    ClosedCase{"ConfigAllThreeClosed", true, closed(true, true, true)}),
    [](const testing::TestParamInfo<ClosedCase>& p) { return std::string(p.param.name); });

}  // namespace
