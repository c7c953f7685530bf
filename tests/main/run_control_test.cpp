// Run control against the test double: library setup and teardown
// failures, the exit status, and the summary arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/run_control.h"
#include "main/summary.h"
#include "main_test_support.h"
#include "run/error_line.h"
#include "run/run_state.h"
#include "support/capture.h"
#include "support/msgbase_double.h"

namespace {

const std::string kInitFailure = "\nERROR: MSGAPI initialization failure.\n";
const std::string kDeinitFailure = "\nERROR: MSGAPI deinitialization failure.\n";

std::size_t calls(DoubleCall kind) { return double_calls_of(kind).size(); }

TEST(RunControl, NoArgumentsNeverInitialisesTheLibrary) {
  double_reset(double_make_area("area", 1));
  RunResult r = run({});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.printed.out, kBanner);
  EXPECT_EQ(r.printed.err.rfind("\nERROR: To few parameters.\n\nUsage: KESTRAN area\n", 0), 0u);
  EXPECT_TRUE(double_calls().empty());
}

// The usage text and the version line need no message base: the library is
// never initialised and nothing is linked, even with areas named before.
TEST(RunControl, HelpAndVersionNeverInitialiseTheLibrary) {
  for (const char* word : {"--help", "-h", "-?", "--version", "-V"}) {
    SCOPED_TRACE(word);
    double_reset(double_make_area("area", 1));
    RunResult r = run({"-Sarea.cfg", "-C", word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.printed.err, "");
    EXPECT_TRUE(double_calls().empty());
    EXPECT_EQ(clear_links, 0);
  }
}

TEST(RunControl, InitialisationFailureExitsWithThree) {
  double_reset(double_make_area("area", 1));
  double_fail(DoubleCall::api_open);
  RunResult r = run({"area"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.printed.out, kBanner);
  EXPECT_EQ(r.printed.err, kInitFailure);
  EXPECT_EQ(calls(DoubleCall::area_open), 0u);
  EXPECT_EQ(calls(DoubleCall::api_close), 0u);
}

struct DeinitCase {
  const char* name;
  std::vector<std::string> args;
  std::string err_before;  // what is printed before the deinitialisation failure
};

void PrintTo(const DeinitCase& c, std::ostream* os) { *os << c.name; }

class DeinitFailure : public testing::TestWithParam<DeinitCase> {};

// Every way through the program after a successful initialisation passes
// through api_close, and its failure turns the status into 3.
TEST_P(DeinitFailure, ExitsWithThree) {
  const DeinitCase& c = GetParam();
  double_reset(double_make_area("none", 0));
  double_fail(DoubleCall::api_close);
  RunResult r = run(c.args);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.printed.err.substr(0, c.err_before.size()), c.err_before);
  EXPECT_EQ(r.printed.err.substr(r.printed.err.size() - kDeinitFailure.size()), kDeinitFailure);
  EXPECT_EQ(calls(DoubleCall::api_close), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeinitFailure,
    testing::Values(DeinitCase{"SingleArea", {"none"}, ""},
                    DeinitCase{"OptionForm", {"-C"}, ""},
                    DeinitCase{"AfterBadArgument", {"-X"}, "\nERROR: Wrong parameters.\n\nUsage:"},
                    DeinitCase{"FidoconfigForm", {"--fidoconfig=/nonexistent/config"},
                               "\nERROR: /nonexistent/config: cannot open: No such file or directory.\n"}),
    [](const testing::TestParamInfo<DeinitCase>& p) { return std::string(p.param.name); });

TEST(RunControl, BadArgumentLinksNothingButClosesTheLibrary) {
  double_reset(double_make_area("area", 3));
  RunResult r = run({"-Sarea.cfg", "bad", "-Aareas.bbs"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.printed.out, kBanner);
  EXPECT_EQ(calls(DoubleCall::api_open), 1u);
  EXPECT_EQ(calls(DoubleCall::area_open), 0u);
  EXPECT_EQ(calls(DoubleCall::api_close), 1u);
}

TEST(RunControl, SingleAreaIgnoresLaterArgumentsAndPrintsNoSummary) {
  DoubleArea area = double_make_area("area", 2);
  double_reset(area);
  RunResult r = run({"area", "-C", "-X"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(clear_links, 0);
  EXPECT_EQ(r.printed.err, "");
  EXPECT_EQ(r.printed.out, kBanner +
                               "area                           Read\r"
                               "area                           Link\r"
                               "area                           Write\r"
                               "area                           Updated   0/2\n");
  EXPECT_EQ(total_messages, 2);
  EXPECT_FALSE(double_area_is_open());
}

// print_error prints its text as fprintf would and counts it; the ERROR
// sites of linking, area selection and run control go through it, and a
// warning does not count.
TEST(ErrorLines, EveryErrorLineIsPrintedAndCounted) {
  reset_run_state();
  capture_begin();
  print_error("\nERROR: (%s) Write MSG failure. (%d)\n", "area", 7);
  print_error("\nERROR: Out of memmory.\n");
  Captured printed = capture_end();
  EXPECT_EQ(printed.out, "");
  EXPECT_EQ(printed.err, "\nERROR: (area) Write MSG failure. (7)\n\nERROR: Out of memmory.\n");
  EXPECT_EQ(error_lines, 2);

  // Two messages of the area carry one MSGID: a warning, which is no ERROR line.
  DoubleArea dupes = double_make_area("area", 2);
  dupes.messages[0].control = dupes.messages[1].control = "\x01MSGID: 2:5020/1 00000001";
  struct Case {
    std::vector<std::string> args;
    int errors;
    std::string first_line;  // how standard error begins
  };
  const Case cases[] = {
      {{"area"}, 0, "\nWARNING: (area) 1 MSGID dupes:"},
      {{"none"}, 1, "\nERROR: (none) MSGAPI open area failure.\n"},
      {{"-Snone.cfg", "-Anone.bbs"}, 2, "\nERROR: Can't open none.cfg.\n"},
      {{"-X"}, 1, "\nERROR: Wrong parameters.\n"},
      {{}, 1, "\nERROR: To few parameters.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no arguments" : c.args[0]);
    double_reset(dupes);
    RunResult r = run(c.args);
    EXPECT_EQ(r.printed.err.rfind(c.first_line, 0), 0u) << r.printed.err;
    EXPECT_EQ(error_lines, c.errors) << r.printed.err;
  }
}

TEST(Summary, Arithmetic) {
  struct Case {
    int32_t messages, updated, elapsed;
    const char* out;
  };
  const Case cases[] = {
      {7, 2, 2, "\n7 (3/s) linked 2 updated.\n"},
      {7, 2, 0, ""},
      {0, 0, 5, ""},
      {1000000, 600000, 3, "\n1000000 (333333/s) linked 600000 updated.\n"},
      {5, 0, 10, "\n5 (0/s) linked 0 updated.\n"},
      // A clock set back during the run gives a negative rate, truncated toward zero.
      {7, 1, -2, "\n7 (-3/s) linked 1 updated.\n"},
  };
  for (const Case& c : cases) {
    capture_begin();
    print_summary(c.messages, c.updated, c.elapsed);
    Captured got = capture_end();
    EXPECT_EQ(got.out, c.out) << c.messages << " in " << c.elapsed;
    EXPECT_EQ(got.err, "");
  }
}

}  // namespace
