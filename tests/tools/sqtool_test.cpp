// The sqtool command line: exit statuses, messages, and the round trip from
// a description through the written area back to the listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../tools/area_generator.h"
#include "../../tools/area_writer.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

const char kUsage[] =
    "Usage: sqtool write DESCRIPTION AREA\n"
    "       sqtool gen AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S]\n"
    "       sqtool dump AREA\n"
    "       sqtool tree AREA\n"
    "       sqtool areas [--explain] [CONFIG]\n"
    "       sqtool --help | --version\n"
    "\n"
    "  write  writes AREA.sqd and AREA.sqi from a text description ('-' reads standard input)\n"
    "  gen    writes a synthetic area of N messages (replies 0.6, dupes 0.01, seed 1 by default)\n"
    "  dump   lists every message: number, unique id, attribute, links, control information\n"
    "  tree   shows the threads as the reply links of the headers draw them\n"
    "  areas  prints an AREAS.BBS of the Squish and JAM areas of a tosser configuration\n"
    "         (CONFIG, else $FIDOCONFIG, else /etc/fido/config)\n";

TEST(Sqtool, UsageErrorsExitWith2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"frob"}, "unknown command 'frob'"},
      // Only the exact words ask for the version.
      {{"version"}, "unknown command 'version'"},
      {{"-v"}, "unknown command '-v'"},
      {{"--versions"}, "unknown command '--versions'"},
      {{"write"}, "write needs DESCRIPTION and AREA"},
      {{"write", "d.txt"}, "write needs DESCRIPTION and AREA"},
      {{"write", "d.txt", "a", "b"}, "write needs DESCRIPTION and AREA"},
      {{"dump"}, "dump needs AREA"},
      {{"dump", "a", "b"}, "dump needs AREA"},
      {{"tree"}, "tree needs AREA"},
      {{"tree", "a", "b"}, "tree needs AREA"},
      {{"gen", "--count", "5"}, "gen needs AREA"},
      {{"gen", "a"}, "gen needs --count N"},
      {{"gen", "a", "b", "--count", "5"}, "gen takes one AREA"},
      {{"gen", "a", "--count"}, "--count needs a value"},
      {{"gen", "a", "--count", "-5"}, "bad value '-5' for --count (a whole number from 0 to 4294967295)"},
      {{"gen", "a", "--count", "4294967296"},
       "bad value '4294967296' for --count (a whole number from 0 to 4294967295)"},
      {{"gen", "a", "--count", "5", "--seed", "x"}, "bad value 'x' for --seed (a whole number from 0 to 4294967295)"},
      {{"gen", "a", "--count", "5", "--replies", "1.5"}, "bad value '1.5' for --replies (a number from 0 to 1)"},
      {{"gen", "a", "--count", "5", "--dupes", "nan"}, "bad value 'nan' for --dupes (a number from 0 to 1)"},
      {{"gen", "a", "--count", "5", "--dupes", "0.1x"}, "bad value '0.1x' for --dupes (a number from 0 to 1)"},
      {{"gen", "a", "--count", "5", "--fast"}, "unknown option '--fast'"},
      {{"areas", "a", "b"}, "areas takes one CONFIG"},
      {{"areas", "--explain", "a", "--explain", "b"}, "areas takes one CONFIG"},
      {{"areas", "-x"}, "unknown option '-x'"},
      {{"areas", "--verbose", "a"}, "unknown option '--verbose'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("sqtool: ") + c.message + "\n" + kUsage);
  }
}

TEST(Sqtool, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string version = std::string("sqtool ") + KESTRAN_VERSION + "\n";
  const Case cases[] = {
      {{"--help"}, kUsage},
      {{"-h"}, kUsage},
      {{"help"}, kUsage},
      {{"--version"}, version},
      {{"-V"}, version},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Sqtool, ErrorsExitWith1) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "bad.txt", "message\nfrom: a\nform: b\n"));
  ASSERT_TRUE(write_file(dir / "uids.txt", "message\nuid: 5\nmessage\nuid: 5\n"));
  ASSERT_TRUE(write_file(dir / "good.txt", "message\n"));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"write", dir / "none.txt", dir / "a"}, "sqtool: cannot read " + (dir / "none.txt") + ": No such file or directory\n"},
      {{"write", dir / "bad.txt", dir / "a"}, "sqtool: " + (dir / "bad.txt") + ": line 3: unknown field 'form'\n"},
      {{"write", dir / "uids.txt", dir / "a"},
       "sqtool: " + (dir / "a") + ": message 2: unique id 5 is not above the previous one (5)\n"},
      {{"write", dir / "good.txt", dir / "no/a"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.sqd.new") + ": No such file or directory\n"},
      {{"gen", dir / "no/a", "--count", "3"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.sqd.new") + ": No such file or directory\n"},
      {{"dump", dir / "a"}, "sqtool: cannot open area " + (dir / "a") + "\n"},
      {{"tree", dir / "a"}, "sqtool: cannot open area " + (dir / "a") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A listing or thread view that cannot be written is an error: `sqtool dump AREA >/dev/full` exits with 1 as
// `tree` does.
TEST(Sqtool, FailedWriteOfTheOutputExitsWith1) {
  TempDir dir;
  std::string err;
  ASSERT_TRUE(write_area(dir / "a", std::vector<AreaMessage>(3), &err)) << err;
  struct Case {
    const char* command;
    const char* output;
  };
  for (const Case& c : {Case{"dump", "listing"}, Case{"tree", "thread view"}}) {
    SCOPED_TRACE(c.command);
    ProgramResult r =
        run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" \"$2\" >/dev/full", SQTOOL_BIN, c.command, dir / "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("sqtool: cannot write the ") + c.output + ": No space left on device\n");
  }
}

TEST(Sqtool, DescriptionWrittenAndDumpedBack) {
  TempDir dir;
  const std::string control1 = "^AMSGID: 2:5020/1 0001abcd^APID: a\\^b\\\\c";
  const std::string control2 = "^AMSGID: 2:5020/2 00000002^AREPLY: 2:5020/1 0001abcd^ANOTE: caf\\xe9";
  ASSERT_TRUE(write_file(dir / "d.txt",
                         "message\ncontrol: " + control1 + "\\x00\nown-uid: yes\nattr: 0x0100\n"
                         "message\ncontrol: " + control2 + "\nreplyto: 1\nreplies: 3 4\nuid: 9\n"));
  ToolRun w = run({"write", dir / "d.txt", dir / "a"});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, dir / "a" + ": 2 messages written\n");
  EXPECT_EQ(w.err, "");
  ToolRun d = run({"dump", dir / "a"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  EXPECT_EQ(d.out,
            "messages: 2\n"
            "1 uid=1 attr=0x00020100 replyto=0 replies=0,0,0,0,0,0,0,0,0,1 control=" + control1 + "\n"
            "2 uid=9 attr=0x00000000 replyto=1 replies=3,4,0,0,0,0,0,0,0,0 control=" + control2 + "\n");
}

TEST(Sqtool, TreeShowsTheThreadsOnStandardOutput) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "d.txt",
                         "message\nfrom: Alice\nsubject: Hello\nreplies: 2\n"
                         "message\nfrom: Bob\nsubject: Re: Hello\nreplyto: 1\ndate: 2026-03-15 08:00:00\n"));
  ASSERT_EQ(run({"write", dir / "d.txt", dir / "a"}).status, 0);
  ToolRun t = run({"tree", dir / "a"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  EXPECT_EQ(t.out, dir / "a" + ": 2 messages, 1 thread\n"
                   "\n"
                   "1  Alice                    Hello                                   14 Mar 26  12:00:00\n"
                   "  2  Bob                    Re: Hello                               15 Mar 26  08:00:00\n"
                   "\n"
                   "marks: none\n");
}

TEST(Sqtool, DescriptionFromStandardInput) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "d.txt", "message\nfrom: x\nmessage\n"));
  int saved = dup(0);
  int fd = open((dir / "d.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  ToolRun w = run({"write", "-", dir / "a"});
  dup2(saved, 0);
  close(saved);
  std::clearerr(stdin);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, dir / "a" + ": 2 messages written\n");
  EXPECT_EQ(read_file(dir / "a.sqi").size(), 24u);
}

TEST(Sqtool, GenWritesTheGeneratorsArea) {
  TempDir by_tool, by_code;
  ToolRun g = run({"gen", by_tool / "g", "--count", "500", "--replies", "0.5", "--dupes", "0.02", "--seed", "42"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.out, by_tool / "g" + ": 500 messages written\n");
  EXPECT_EQ(g.err, "");
  GeneratorSettings s;
  s.count = 500;
  s.reply_share = 0.5;
  s.dupe_share = 0.02;
  s.seed = 42;
  std::string err;
  ASSERT_TRUE(write_area(by_code / "g", generate_messages(s), &err)) << err;
  EXPECT_TRUE(read_file(by_tool / "g.sqd") == read_file(by_code / "g.sqd"));
  EXPECT_TRUE(read_file(by_tool / "g.sqi") == read_file(by_code / "g.sqi"));
}

}  // namespace
