// `sqtool areas` on configuration files on disk: a small include tree with
// defaults, variables and a conditional across its files, the file that
// FIDOCONFIG names, and the errors that end it with status 1.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "areas/fidoconfig.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

// Runs `sqtool areas` on small configuration files written under a temporary directory and
// compares exit status, stdout and stderr with exact text. The fixture points KESTRAN_TEST_SPOOL
// at that directory, so a configuration can reach its own files through an environment variable.
// write_tree() lays out an include tree and expected_list() gives the list it must yield, so a
// change to one needs a change to the other. Two tests share that pair and differ in how the tool
// is told the configuration; the others write their own files.
class AreasCommand : public testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    setenv("KESTRAN_TEST_SPOOL", dir.path.c_str(), 1);
    // unknown.cfg relies on this name having no value, so one inherited from the caller's
    // environment is dropped.
    unsetenv("KESTRAN_TEST_UNSET");
  }
  void TearDown() override {
    unsetenv("KESTRAN_TEST_SPOOL");
    // The environment belongs to the whole process, so a value left here would still name a
    // deleted configuration in later tests.
    unsetenv("FIDOCONFIG");
  }
  // The include tree: defaults switched on in the configuration, carried into
  // an include and switched off there, a variable from the environment and
  // one from a set in a nested include, and an include under [OS].
  void write_tree() {
    ASSERT_EQ(mkdir((dir / "areas").c_str(), 0755), 0);
    // AFTERFIRST takes -nolink from the last line of first.cfg, because defaults set in an include
    // stay in force after it. other.cfg is never written, so taking the else branch would end in
    // an error. LAST has to name Squish itself, the defaults being off by then.
    ASSERT_TRUE(write_file(dir / "config",
                           "# main configuration\n"
                           "set MSG=[KESTRAN_TEST_SPOOL]/msg\n"
                           "EchoAreaDefaults -b Squish\n"
                           "EchoArea MAIN [MSG]/main\n"
                           "include areas/first.cfg\n"
                           "EchoArea AFTERFIRST [MSG]/afterfirst\n"
                           "EchoAreaDefaults OFF\n"
                           "if [OS]==UNIX\n"
                           "  include [KESTRAN_TEST_SPOOL]/unix.cfg\n"
                           "else\n"
                           "  include [KESTRAN_TEST_SPOOL]/other.cfg\n"
                           "endif\n"
                           "EchoArea LAST [MSG]/last -b Squish\n"));
    // FIRST gets Squish from the defaults of the including file; FIRSTMSG, after OFF, does not.
    // nested.cfg is looked up beside first.cfg, and BACK uses the AREA set there, which gives
    // [MSG]/nested/back.
    ASSERT_TRUE(write_file(dir / "areas/first.cfg",
                           "EchoArea FIRST [MSG]/first\n"
                           "EchoAreaDefaults OFF\n"
                           "EchoArea FIRSTMSG [MSG]/firstmsg\n"
                           "include nested.cfg\n"
                           "EchoArea BACK [AREA]/back -b Squish\n"
                           "EchoAreaDefaults -b Squish -nolink\n"));
    // The lines end in CRLF and squish is in lower case. A carriage return kept in AREA would show
    // up in the paths of NESTED and BACK.
    ASSERT_TRUE(write_file(dir / "areas/nested.cfg",
                           "set AREA=[MSG]/nested\r\n"
                           "EchoArea NESTED [AREA] -b squish\r\n"));
    ASSERT_TRUE(write_file(dir / "unix.cfg", "EchoArea UNIXONLY [MSG]/unix -b Squish\n"));
  }
  std::string expected_list() {
    const std::string msg = dir / "msg";
    // Areas stand in the order their lines are reached, so NESTED comes before BACK. FIRSTMSG and
    // AFTERFIRST are not selected and have no line.
    return "$" + msg + "/main MAIN\n$" + msg + "/first FIRST\n$" + msg + "/nested NESTED\n$" + msg +
           "/nested/back BACK\n$" + msg + "/unix UNIXONLY\n$" + msg + "/last LAST\n";
  }
};

TEST_F(AreasCommand, IncludeTreeGivesItsSquishAreasInFileOrder) {
  write_tree();
  ToolRun r = run({"areas", "--explain", dir / "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_list());
  const std::string config = dir / "config", first = dir / "areas/first.cfg", nested = dir / "areas/nested.cfg";
  EXPECT_EQ(r.err, config + ":4: EchoArea MAIN: selected\n" +
                   first + ":1: EchoArea FIRST: selected\n" +
                   first + ":3: EchoArea FIRSTMSG: not selected (Msg)\n" +
                   nested + ":2: EchoArea NESTED: selected\n" +
                   first + ":5: EchoArea BACK: selected\n" +
                   config + ":6: EchoArea AFTERFIRST: not selected (-nolink)\n" +
                   dir.path + "/unix.cfg:1: EchoArea UNIXONLY: selected\n" +
                   config + ":13: EchoArea LAST: selected\n");
}

TEST_F(AreasCommand, WithoutConfigReadsTheFileFidoconfigNames) {
  write_tree();
  setenv("FIDOCONFIG", (dir / "config").c_str(), 1);
  ToolRun r = run({"areas"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected_list());
  EXPECT_EQ(r.err, "");
}

TEST_F(AreasCommand, ConfigurationWithoutAreaToLinkPrintsNothing) {
  // Neither area qualifies, and an empty list still counts as success.
  ASSERT_TRUE(write_file(dir / "config", "EchoArea A /a -b Msg\nEchoArea B passthrough -b Jam\n"));
  ToolRun r = run({"areas", dir / "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

TEST_F(AreasCommand, ErrorsPrintNoListAndExitWith1) {
  ASSERT_EQ(mkdir((dir / "loop").c_str(), 0755), 0);
  // A valid Squish area stands before the bad line here and in several files below, so an empty
  // stdout shows that no partial list is printed.
  ASSERT_TRUE(write_file(dir / "loop/a.cfg", "EchoArea A /a -b Squish\ninclude b.cfg\n"));
  // This leads back to a.cfg under another spelling, loop/../loop/a.cfg, so comparing path text
  // alone would not find the loop.
  ASSERT_TRUE(write_file(dir / "loop/b.cfg", "include ../loop/a.cfg\n"));
  ASSERT_TRUE(write_file(dir / "missing.cfg", "EchoArea A /a -b Squish\n\ninclude [KESTRAN_TEST_SPOOL]/none\n"));
  ASSERT_TRUE(write_file(dir / "open.cfg", "EchoArea A /a -b Squish\nifdef OS\n"));
  // A plain open of a FIFO for reading waits for a writer, so the tool has to refuse it instead of
  // hanging.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(write_file(dir / "fifo.cfg", "EchoArea A /a -b Squish\ninclude fifo\n"));
  ASSERT_TRUE(write_file(dir / "unknown.cfg", "include [KESTRAN_TEST_UNSET]/areas.cfg\n"));
  // Each file includes the next; the 66th is one too deep.
  for (int i = 0; i <= kConfigIncludeDepthMax; ++i) {
    // With the limit of 64, deep0 to deep64 are written and deep65 does not exist. The expected
    // error is still the depth, not a failed open, so the depth has to be judged first.
    ASSERT_TRUE(write_file(dir / ("deep" + std::to_string(i)), "include deep" + std::to_string(i + 1) + "\n"));
  }
  struct Case {
    std::string config, err;
  };
  const Case cases[] = {
      {dir / "none", "sqtool: " + dir / "none" + ": cannot open: No such file or directory\n"},
      {dir.path, "sqtool: " + dir.path + ": cannot open: Is a directory\n"},
      {dir / "loop/a.cfg",
       "sqtool: " + dir / "loop/b.cfg" + ":1: include loop: " + dir / "loop/../loop/a.cfg" + " is already being read\n"},
      {dir / "missing.cfg",
       "sqtool: " + dir / "missing.cfg" + ":3: cannot open include " + dir / "none" + ": No such file or directory\n"},
      {dir / "open.cfg", "sqtool: " + dir / "open.cfg" + ":2: if without endif\n"},
      {dir / "fifo.cfg", "sqtool: " + dir / "fifo.cfg" + ":2: cannot open include " + dir / "fifo" +
                             ": not a regular file\n"},
      {dir / "unknown.cfg", "sqtool: " + dir / "unknown.cfg" + ":1: unknown variable KESTRAN_TEST_UNSET in include\n"},
      {dir / "deep0", "sqtool: " + dir / "deep64" + ":1: cannot read include " + dir / "deep65" +
                          ": nested more than 64 deep\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ToolRun r = run({"areas", "--explain", c.config});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Even with --explain, areas accepted before the error get no line; the error is the whole of
    // stderr.
    EXPECT_EQ(r.err, c.err);
  }
}

// A list that cannot be written is an error, not a success with nothing listed.
TEST_F(AreasCommand, FailedWriteOfTheListExitsWith1) {
  ASSERT_TRUE(write_file(dir / "config", "EchoArea A /a -b Squish\n"));
  // The shell is there for the redirection: /dev/full fails each write with ENOSPC. The program
  // and the configuration arrive as $0 and $1, so their paths need no quoting inside the script.
  ProgramResult r =
      run_program("/bin/sh", {"-c", "exec \"$0\" areas \"$1\" >/dev/full", SQTOOL_BIN, dir / "config"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "sqtool: cannot write the area list: No space left on device\n");
}

}  // namespace
