// The hints of the real programs for files of the wrong kind, which would
// otherwise link nothing without a word: a Unix tosser configuration given
// to -S, a tag file or import log of paths and message numbers (a JAM
// tosser's echomail.jam), and the areas of netmail and rejected mail that
// sqtool areas --explain tells of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using std::string;

const string kBanner = "KESTRAN v1.00\n\n";

class HintRun : public testing::Test {
 protected:
  TempDir dir;
  string config = dir / "config";
  void SetUp() override {
    ASSERT_TRUE(write_file(config, "NetmailArea NETMAIL " + dir / "netmail" + " -b Squish\nBadArea BAD " + dir / "bad" +
                                       " -b Jam\nEchoAreaDefaults -b Squish\nEchoArea FIDOTEST " + dir / "fidotest" +
                                       "\nDupeArea DUPES " + dir / "dupes" + "\n"));
    ASSERT_TRUE(write_file(dir / "echomail.jam", dir / "fidotest 17\n" + dir / "fidotest 18\n"));
  }
};

// Both streams and the status, exactly: the hint comes after the run's own
// lines, and changes neither what is linked nor the status.
TEST_F(HintRun, KestranSaysWhatTheFileIs) {
  ASSERT_TRUE(write_file(dir / "log.cfg", "ImportLog echomail.jam\nLinkWithImportLog yes\nEchoArea FIDOTEST " +
                                              dir / "fidotest -b Squish\n"));
  const string paths_warning = ": 2 lines such as \"" + dir / "fidotest 17" +
                               "\" name an area by path and message number, not by echo tag: they choose no area.\n";
  struct Case {
    const char* what;
    std::vector<string> args;
    string err;
  };
  const Case cases[] = {
      {"-S of a tosser configuration", {"-S" + config},
       "\nWARNING: " + config + " holds no Squish area line but 3 lines of a Unix tosser configuration (EchoArea TAG "
       "PATH -b TYPE): read it with --fidoconfig=" + config + ".\n"},
      {"-F of an echomail.jam", {"--fidoconfig=" + config, "-F" + dir / "echomail.jam"},
       "\nWARNING: " + dir / "echomail.jam" + paths_warning},
      {"an import log of that kind", {"--fidoconfig=" + dir / "log.cfg"},
       "\nWARNING: " + dir / "echomail.jam" + paths_warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramResult r = run_kestran(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
  }
}

// --explain tells of every area line, the areas of netmail, bad mail and
// dupes among them, and lists only the echo area.
TEST_F(HintRun, SqtoolExplainsTheAreasOfNetmailAndRejectedMail) {
  const ProgramResult r = run_sqtool({"areas", "--explain", config});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "$" + dir / "fidotest" + " FIDOTEST\n");
  EXPECT_EQ(r.err, config + ":1: NetmailArea NETMAIL: not selected (netmail)\n" + config +
                       ":2: BadArea BAD: not selected (bad mail)\n" + config + ":4: EchoArea FIDOTEST: selected\n" +
                       config + ":5: DupeArea DUPES: not selected (dupes)\n");
}

}  // namespace
