// Both output streams into one pipe, as `kestran ... 2>&1 | tr '\r' '\n'`
// in a log recipe has them: every line comes out in the order in which it
// happened.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {


AreaMessage msg(const std::string& msgid, const std::string& reply = "") {
  AreaMessage m;
  m.control = "\x01MSGID: " + msgid;
  if (!reply.empty()) m.control += "\x01REPLY: " + reply;
  m.text = "Hello.\r";
  return m;
}

// A progress line as printed: the path left-aligned in 30 columns, then `rest`.
std::string phase(const std::string& area, const char* rest) {
  char line[1024];
  std::snprintf(line, sizeof line, "%-30s %s", area.c_str(), rest);
  return line;
}

struct OrderCase {
  const char* name;
  std::vector<std::string> args;  // in the test directory; "@" stands for its path
  std::string (*want)(const std::string& dir);  // both streams as they must come out
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Replaces every "@" of `text` with `dir`.
std::string in_dir(std::string text, const std::string& dir) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size()))
    text.replace(at, 1, dir);
  return text;
}

class OutputOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(OutputOrder, LinesComeOutInTheOrderTheyHappened) {
  const OrderCase& c = GetParam();
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "first", {msg("1:1/1 1"), msg("1:1/1 2"), msg("1:1/1 3", "1:1/1 2"), msg("1:1/1 1")},
                         &err))
      << err;
  ASSERT_TRUE(write_area(dir / "third", {}, &err)) << err;
  ASSERT_TRUE(write_file(dir / "squish.cfg", "EchoArea FIRST " + dir / "first" + " -$\nEchoArea SECOND " +
                                                 dir / "second" + " -$\nEchoArea THIRD " + dir / "third" + " -$\n"));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "FIRST\nTHIRD\n"));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(in_dir(a, dir.path));
  ChildStreams merged;
  merged.merged = true;

  const ProgramResult r = run_kestran(args, "", merged);
  EXPECT_EQ(without_summary(r.out), c.want(dir.path));
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputOrder,
    testing::Values(
        // The missing second area's error follows the first area's
        // "Updated" line and the "<tag>" line that named it.
        OrderCase{"AreasOfAConfiguration", {"-S@/squish.cfg", "-D"},
                  [](const std::string& d) {
                    return kBanner + "<FIRST>\n" + phase(d + "/first", "Read\r") + phase(d + "/first", "Link\r") +
                           "\nWARNING: (" + d + "/first) 1 MSGID dupes: 1:1/1 1\n" + phase(d + "/first", "Write\r") +
                           phase(d + "/first", "Updated   2/4\n") + "<SECOND>\n\nERROR: (" + d +
                           "/second) MSGAPI open area failure.\n  SECOND: No Squish or JAM files exist at " + d + "/second.\n<THIRD>\n" + phase(d + "/third", "Empty\n");
                  }},
        // The tags of the tag file come before the error about the
        // configuration file that could not be opened.
        OrderCase{"TagsThenMissingConfiguration", {"-F@/echotoss.log", "-S@/missing.cfg", "-D"},
                  [](const std::string& d) {
                    return kBanner + "{FIRST}\n{THIRD}\n\nERROR: Can't open " + d + "/missing.cfg.\n";
                  }}),
    [](const testing::TestParamInfo<OrderCase>& p) { return std::string(p.param.name); });

}  // namespace
