// The real binary started with standard streams closed, as `>&-` and `2>&-`
// in cron lines and hook scripts leave it: what it prints must never reach
// an area or a configuration file, and the area is linked as usual.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "area_state.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {

const std::string kBanner = "KESTRAN v1.00\n\n";

// The leading space lets the result follow "MSGID:", "REPLY:" or "dupes:" directly; id(9) gives "
// 2:5020/1 00000009", the number in eight hex digits.
std::string id(unsigned n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " 2:5020/1 %08x", n);
  return buf;
}

// A `reply` of 0 means no REPLY control at all, so 0 can't serve as the number of an answered
// message.
AreaMessage msg(unsigned msgid, unsigned reply = 0) {
  AreaMessage m;
  m.subject = "Subject " + std::to_string(msgid);
  m.control = "\x01MSGID:" + id(msgid);
  if (reply) m.control += "\x01REPLY:" + id(reply);
  m.text = "Hello.\r";
  return m;
}

// Messages 3 and 4 answer message 2; messages 1 and 5 share a MSGID, so the
// run prints on both streams.
std::vector<AreaMessage> area_messages() { return {msg(9), msg(2), msg(3, 2), msg(4, 2), msg(9)}; }

// Builds an expected record with attr 0 and unused reply slots 0. `replies` fills the slots from
// the first on and must not hold more than kReplySlots entries, as the index is not checked.
StoredLinks links(uint32_t uid, uint32_t replyto, std::vector<uint32_t> replies = {}) {
  StoredLinks s;
  s.uid = uid;
  s.replyto = replyto;
  for (std::size_t k = 0; k < replies.size(); ++k) s.replies[k] = replies[k];
  return s;
}

struct ClosedCase {
  const char* name;
  bool option_form;  // through a Squish configuration instead of the area path
  ChildStreams streams;
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

// On POSIX a newly opened file takes the lowest free descriptor, so with 1 or 2 closed at the
// start an area or configuration file could land there and receive the printed text. The files are
// therefore read before the run and compared afterwards.
TEST_P(ClosedStreams, NothingPrintedReachesAFileAndTheAreaIsLinked) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  const std::string area = dir / "echo";
  std::string err;
  ASSERT_TRUE(write_area(area, area_messages(), &err)) << err;
  const std::string config = "EchoArea ECHO " + area + " -$\n";
  ASSERT_TRUE(write_file(dir / "squish.cfg", config));
  const std::string sqd = read_file(area + ".sqd");
  const std::string sqi = read_file(area + ".sqi");

  const std::vector<std::string> args = {c.option_form ? "-S" + dir / "squish.cfg" : area};
  const ProgramResult r = run_kestran(args, "", c.streams);

  // Three of the five messages gain links: 2 gets its replies, 3 and 4 their replyto. Message 5
  // repeats the MSGID of message 1, which makes the one dupe.
  const std::string want_out = kBanner + pass_output(area, "Link", 3, 5);
  const std::string want_err = "\nWARNING: (" + area + ") 1 MSGID dupes:" + id(9) + "\n";
  // A closed stream must come back empty, while one left open must still carry its full text.
  EXPECT_EQ(without_summary(r.out), c.streams.close_out ? "" : want_out);
  EXPECT_EQ(r.err, c.streams.close_err ? "" : want_err);
  EXPECT_EQ(r.status, 0);

  EXPECT_EQ(diff_outside_links(sqd, read_file(area + ".sqd"), sqi), "");
  EXPECT_EQ(read_file(area + ".sqi"), sqi);
  EXPECT_EQ(read_file(dir / "squish.cfg"), config);
  // Message 2 holds its replies as 4, then 3, so the slot order is checked too. The two dupes stay
  // unlinked.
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

// Both ways of naming the area run with the same four sets of closed streams. Standard input is
// closed only along with the other two, which leaves descriptors 0 to 2 all free.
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
