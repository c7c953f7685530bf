// The sqtool command line: exit statuses, messages, and the round trip from
// a description through the written area back to the listing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../../tools/area_generator.h"
#include "../../tools/area_writer.h"
#include "../../tools/jam_generator.h"
#include "dir_files.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tool_run.h"

namespace {

// The whole usage text, compared byte for byte: the usage error test expects it on standard error
// after the message, the help test expects it alone on standard output. A change to an option or a
// default in the tool's help must be made here too, or both tests fail.
const char kUsage[] =
    "Usage: sqtool write DESCRIPTION AREA\n"
    "       sqtool write --jam DESCRIPTION AREA\n"
    "       sqtool gen AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S]\n"
    "       sqtool gen --jam AREA --count N [--replies SHARE] [--dupes SHARE] [--seed S]\n"
    "                  [--deleted SHARE] [--moved SHARE] [--purged SHARE] [--linked SHARE]\n"
    "                  [--mislinked SHARE] [--base N]\n"
    "       sqtool dump AREA\n"
    "       sqtool tree AREA\n"
    "       sqtool areas [--explain] [CONFIG]\n"
    "       sqtool check AREA... | -AAREAS.BBS | --fidoconfig[=CONFIG] ...\n"
    "       sqtool --help | --version\n"
    "\n"
    "  write  writes AREA.sqd and AREA.sqi from a text description ('-' reads standard input)\n"
    "         --jam: AREA.jhr, AREA.jdt and AREA.jdx from a JAM description\n"
    "  gen    writes a synthetic area of N messages (replies 0.6, dupes 0.01, seed 1 by default)\n"
    "         --jam: a JAM area of N records (deleted 0.02, moved 0.01, purged 0.02, linked 0.1,\n"
    "         mislinked 0.01, base 1001 by default)\n"
    "         write and gen keep an area that is at AREA; --force replaces it\n"
    "  dump   lists every message: number, unique id, attribute, links, control information\n"
    "  tree   shows the threads as the reply links of the headers draw them\n"
    "  areas  prints an AREAS.BBS of the Squish and JAM areas of a tosser configuration\n"
    "         (CONFIG, else $FIDOCONFIG, else /etc/fido/config)\n"
    "  check  tells whether the threads of areas are sound, or need a link run or a relink\n"
    "         (kestran --relink); exits with 0 (sound), 1 (not sound) or 2 (cannot be read)\n";

// A mistake in the command line gives status 2, nothing on standard output, and one line naming
// the mistake followed by the usage text. Status 1 is for commands that are well formed but fail
// at their work.
TEST(Sqtool, UsageErrorsExitWith2) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // The numbers sit at the edges of their ranges: 4294967296 is 2^32, one more than 32 bits hold,
  // and --base starts at 1 where --count and --seed start at 0. "nan" and "0.1x" must be refused
  // although a C number parser would accept the first and the leading part of the second. Where
  // two options are wrong, as --base and --deleted without --jam, the message names the one given
  // first.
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
      {{"write", "--jam", "d.txt"}, "write needs DESCRIPTION and AREA"},
      {{"write", "--jam", "d.txt", "a", "b"}, "write needs DESCRIPTION and AREA"},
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
      {{"gen", "--jam", "a", "--count", "5", "--fast"}, "unknown option '--fast'"},
      {{"gen", "--jam", "--count", "5"}, "gen needs AREA"},
      {{"gen", "--jam", "a"}, "gen needs --count N"},
      {{"gen", "a", "--count", "5", "--moved", "0.1"}, "--moved is for JAM areas (gen --jam)"},
      {{"gen", "a", "--base", "5", "--count", "5", "--deleted", "0.1"}, "--base is for JAM areas (gen --jam)"},
      {{"gen", "--jam", "a", "--count", "5", "--base", "0"}, "bad value '0' for --base (a whole number from 1 to 4294967295)"},
      {{"gen", "--jam", "a", "--count", "5", "--base", "4294967296"},
       "bad value '4294967296' for --base (a whole number from 1 to 4294967295)"},
      {{"gen", "--jam", "a", "--count", "5", "--deleted", "1.01"}, "bad value '1.01' for --deleted (a number from 0 to 1)"},
      {{"gen", "--jam", "a", "--count", "5", "--moved", "-0.5"}, "bad value '-0.5' for --moved (a number from 0 to 1)"},
      {{"gen", "--jam", "a", "--count", "5", "--purged", "x"}, "bad value 'x' for --purged (a number from 0 to 1)"},
      {{"gen", "--jam", "a", "--count", "5", "--linked", ""}, "bad value '' for --linked (a number from 0 to 1)"},
      {{"gen", "--jam", "a", "--count", "5", "--mislinked", "2"}, "bad value '2' for --mislinked (a number from 0 to 1)"},
      {{"gen", "--jam", "a", "--count", "5", "--base"}, "--base needs a value"},
      {{"areas", "a", "b"}, "areas takes one CONFIG"},
      {{"areas", "--explain", "a", "--explain", "b"}, "areas takes one CONFIG"},
      {{"areas", "-x"}, "unknown option '-x'"},
      {{"areas", "--verbose", "a"}, "unknown option '--verbose'"},
      {{"check"}, "check needs AREA, -AAREAS.BBS or --fidoconfig"},
      {{"check", "a", "-x"}, "unknown option '-x'"},
      {{"check", "--relink", "a"}, "unknown option '--relink'"},
      {{"check", "a", "-A"}, "-A needs an AREAS.BBS"},
      {{"check", "--fidoconfig="}, "--fidoconfig= needs a FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ToolRun r = run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // For "frob" this is "sqtool: unknown command 'frob'", a newline, then the usage text. The
    // comparison is exact, so a second message or a missing line end fails too.
    EXPECT_EQ(r.err, std::string("sqtool: ") + c.message + "\n" + kUsage);
  }
}

// Help and version that were asked for are results, not errors: status 0, text on standard output,
// nothing on standard error. The bare word "help" is accepted, while the bare word "version" is an
// unknown command in the test above.
TEST(Sqtool, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Built from the macro, so a new version number needs no edit here.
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

// Failures of the input or of the file system: status 1, an empty standard output and a single
// line on standard error, without the usage text.
TEST(Sqtool, ErrorsExitWith1) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "bad.txt", "message\nfrom: a\nform: b\n"));
  ASSERT_TRUE(write_file(dir / "uids.txt", "message\nuid: 5\nmessage\nuid: 5\n"));
  ASSERT_TRUE(write_file(dir / "good.txt", "message\n"));
  // The first message would take number 4294967295, the largest in 32 bits, and the second has
  // none left. The gen row with --base 4294967290 and 10 records fails alike, as its last number
  // would be 4294967299.
  ASSERT_TRUE(write_file(dir / "jam.txt", "area: base_msg_num 4294967295\nmessage\nmessage\n"));
  // Empty files are enough for the test, since the error must come from both names being there and
  // not from what the files hold.
  ASSERT_TRUE(write_file(dir / "both.sqd", ""));
  ASSERT_TRUE(write_file(dir / "both.jhr", ""));
  const std::string both = "sqtool: cannot open area " + (dir / "both") +
                           ": it is both a Squish area (.sqd) and a JAM area (.jhr)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The rows share one directory and run in order. The dump and tree rows for area "a" therefore
  // need every write to "a" above them to have failed without leaving an area that opens. In the
  // rows for "no/a" the directory "no" is missing, and the error names the .new file, the first
  // one the writer tries to create.
  const Case cases[] = {
      {{"write", dir / "none.txt", dir / "a"}, "sqtool: cannot read " + (dir / "none.txt") + ": No such file or directory\n"},
      {{"write", dir / "bad.txt", dir / "a"}, "sqtool: " + (dir / "bad.txt") + ": line 3: unknown field 'form'\n"},
      {{"write", dir / "uids.txt", dir / "a"},
       "sqtool: " + (dir / "a") + ": message 2: unique id 5 is not above the previous one (5)\n"},
      {{"write", "--jam", dir / "bad.txt", dir / "a"}, "sqtool: " + (dir / "bad.txt") + ": line 3: unknown field 'form'\n"},
      {{"write", "--jam", dir / "uids.txt", dir / "a"},
       "sqtool: " + (dir / "uids.txt") + ": line 2: 'uid' is a field of Squish messages, not of JAM ones\n"},
      {{"write", dir / "jam.txt", dir / "a"}, "sqtool: " + (dir / "jam.txt") + ": line 1: unknown field 'area'\n"},
      {{"write", "--jam", dir / "jam.txt", dir / "a"},
       "sqtool: " + (dir / "a") + ": message numbers from 4294967295 would pass 4294967295\n"},
      {{"write", dir / "good.txt", "--jam", dir / "no/a"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.jhr.new") + ": No such file or directory\n"},
      {{"write", dir / "good.txt", dir / "no/a"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.sqd.new") + ": No such file or directory\n"},
      {{"gen", dir / "no/a", "--count", "3"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.sqd.new") + ": No such file or directory\n"},
      {{"gen", "--jam", dir / "no/a", "--count", "3"},
       "sqtool: " + (dir / "no/a") + ": cannot create " + (dir / "no/a.jhr.new") + ": No such file or directory\n"},
      {{"gen", "--jam", dir / "j", "--count", "10", "--base", "4294967290"},
       "sqtool: " + (dir / "j") + ": message numbers from 4294967290 would pass 4294967295\n"},
      {{"dump", dir / "a"}, "sqtool: cannot open area " + (dir / "a") + "\n"},
      {{"tree", dir / "a"}, "sqtool: cannot open area " + (dir / "a") + "\n"},
      {{"dump", dir / "both"}, both},
      {{"tree", dir / "both"}, both},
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
// `tree` does, for a Squish area (a) and a JAM one (j).
TEST(Sqtool, FailedWriteOfTheOutputExitsWith1) {
  TempDir dir;
  std::string err;
  // Three default messages are enough to give both commands something to print.
  ASSERT_TRUE(write_area(dir / "a", std::vector<AreaMessage>(3), &err)) << err;
  ASSERT_TRUE(write_jam_area(dir / "j", std::vector<JamAreaMessage>(3), JamAreaSettings{}, &err)) << err;
  struct Case {
    const char* command;
    const char* output;
  };
  for (const char* area : {"a", "j"}) {
    for (const Case& c : {Case{"dump", "listing"}, Case{"tree", "thread view"}}) {
      SCOPED_TRACE(std::string(c.command) + " " + area);
      // After -c and its script, sh takes the next arguments as $0, $1 and $2: here the program,
      // the command and the area. Passing them this way keeps the temporary path out of the
      // script's text, so it needs no further quoting. exec puts the tool in the shell's place, so
      // the status is the tool's own. /dev/full opens normally but fails each write with "No space
      // left on device".
      ProgramResult r =
          run_program("/bin/sh", {"-c", "exec \"$0\" \"$1\" \"$2\" >/dev/full", SQTOOL_BIN, c.command, dir / area});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("sqtool: cannot write the ") + c.output + ": No space left on device\n");
    }
  }
}

// `s` with every '@' made `dir`.
std::string at_dir(std::string s, const std::string& dir) {
  // The search goes on behind the inserted text, so an '@' inside dir is not replaced again and
  // the loop ends. With dir "/tmp/x", "@/sq: @/sq.sqd" is replaced at 0, the search resumes at 6
  // and finds the next '@' at 11, giving "/tmp/x/sq: /tmp/x/sq.sqd".
  for (std::size_t at = s.find('@'); at != std::string::npos; at = s.find('@', at + dir.size())) s.replace(at, 1, dir);
  return s;
}

// write and gen keep what is at AREA: an area of the same format unless --force is given, one of the other
// format always. The real binary runs in a directory with a Squish area `sq` and a JAM area `jam`; both
// streams, the status and every file of the directory are compared. A replacing run leaves every file as a
// run of the same command without --force leaves a directory without the area.
TEST(Sqtool, WriteAndGenKeepAnAreaThatExists) {
  // Both endings follow the name of the file that stands in the way, .sqd or .jhr. Only this one
  // mentions --force, because --force does not help against an area of the other format.
  const std::string kept = " exists, nothing was written (--force replaces the area)\n";
  const std::string both = " exists, nothing was written (a path cannot hold both a Squish and a JAM area)\n";
  struct Case {
    std::vector<std::string> args;  // '@' is the directory
    int status;
    std::string out, err;
  };
  // --force is tried before the paths, between options and at the very end, since its place must
  // not matter. The JAM gen row expects 3 live messages, which rests on what the generator makes
  // of the default seed: another mix of states for its first three records would change that line.
  const Case cases[] = {
      {{"write", "@/d.txt", "@/sq"}, 1, "", "sqtool: @/sq: @/sq.sqd" + kept},
      {{"gen", "@/sq", "--count", "3"}, 1, "", "sqtool: @/sq: @/sq.sqd" + kept},
      {{"write", "--jam", "@/j.txt", "@/jam"}, 1, "", "sqtool: @/jam: @/jam.jhr" + kept},
      {{"gen", "--jam", "@/jam", "--count", "3"}, 1, "", "sqtool: @/jam: @/jam.jhr" + kept},
      // Before the description is read.
      {{"write", "@/bad.txt", "@/sq"}, 1, "", "sqtool: @/sq: @/sq.sqd" + kept},
      {{"write", "@/d.txt", "@/jam"}, 1, "", "sqtool: @/jam: @/jam.jhr" + both},
      {{"write", "--force", "@/d.txt", "@/jam"}, 1, "", "sqtool: @/jam: @/jam.jhr" + both},
      {{"gen", "@/jam", "--count", "3", "--force"}, 1, "", "sqtool: @/jam: @/jam.jhr" + both},
      {{"write", "--jam", "--force", "@/j.txt", "@/sq"}, 1, "", "sqtool: @/sq: @/sq.sqd" + both},
      {{"gen", "--jam", "--force", "@/sq", "--count", "3"}, 1, "", "sqtool: @/sq: @/sq.sqd" + both},
      {{"write", "--force", "@/d.txt", "@/sq"}, 0, "@/sq: 2 messages written\n", ""},
      {{"gen", "@/sq", "--count", "3", "--force"}, 0, "@/sq: 3 messages written\n", ""},
      {{"write", "--jam", "@/j.txt", "@/jam", "--force"}, 0, "@/jam: 1 messages written (1 live, 0 deleted, 0 purged)\n",
       ""},
      {{"gen", "--force", "--jam", "@/jam", "--count", "3"}, 0,
       "@/jam: 3 messages written (3 live, 0 deleted, 0 purged)\n", ""},
  };
  // Writes the descriptions into `dir`.
  auto describe = [](const TempDir& dir) {
    ASSERT_TRUE(write_file(dir / "d.txt", "message\nsubject: one\nmessage\nsubject: two\n"));
    ASSERT_TRUE(write_file(dir / "j.txt", "message\nfrom: Anna\nmsgid: 2:5020/1 00000001\n"));
    ASSERT_TRUE(write_file(dir / "bad.txt", "message\nform: b\n"));
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, because the replacing rows change the areas that the
    // others expect to find.
    TempDir dir;
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(at_dir(a, dir.path));
    // The trace shows "DIR" instead of the temporary path, so it reads the same on each run. It
    // uses three arguments, so a row needs at least that many.
    SCOPED_TRACE(at_dir(c.args[0] + " " + c.args[1] + " " + c.args[2] + " ...", "DIR"));
    describe(dir);
    ASSERT_EQ(run_program(SQTOOL_BIN, {"write", "-", dir / "sq"}).status, 0);
    // The old JAM area has three messages and the new description only one, so the replacing write
    // must also leave nothing of the longer files behind.
    ASSERT_TRUE(write_file(dir / "old.txt", "message\nmessage\nmessage\n"));
    ASSERT_EQ(run_program(SQTOOL_BIN, {"write", "--jam", dir / "old.txt", dir / "jam"}).status, 0);
    // Taken after the setup and before the run under test. A refused command must leave exactly
    // this, so a changed byte, a new file or a leftover .new file fails the comparison at the end.
    std::map<std::string, std::string> want = dir_files(dir.path);

    const ProgramResult r = run_program(SQTOOL_BIN, args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, at_dir(c.out, dir.path));
    EXPECT_EQ(r.err, at_dir(c.err, dir.path));
    // For a replacing run the expected files are those of the same command in a directory without
    // areas, laid over the old ones. Writing "sq" thus changes the entries of sq.sqd and sq.sqi,
    // while the JAM area and old.txt must stay as they were. This works only while the written
    // bytes do not depend on the directory or on the time of the run.
    if (c.status == 0) {
      TempDir fresh;
      describe(fresh);
      std::vector<std::string> fresh_args;
      for (const std::string& a : c.args) {
        if (a != "--force") fresh_args.push_back(at_dir(a, fresh.path));
      }
      ASSERT_EQ(run_program(SQTOOL_BIN, fresh_args).status, 0);
      for (const auto& [name, bytes] : dir_files(fresh.path)) want[name] = bytes;
    }
    EXPECT_EQ(dir_files(dir.path), want);
  }
}

TEST(Sqtool, DescriptionWrittenAndDumpedBack) {
  TempDir dir;
  const std::string control1 = "^AMSGID: 2:5020/1 0001abcd^APID: a\\^b\\\\c";
  const std::string control2 = "^AMSGID: 2:5020/2 00000002^AREPLY: 2:5020/1 0001abcd^ANOTE: caf\\xe9";
  // The first message gets a trailing zero byte that dump must not show. The second gives links to
  // messages 3 and 4, which do not exist: write stores links as they are given.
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
  // own-uid adds the flag 0x20000 to attribute 0x0100, giving 0x00020100, and puts the message's
  // id 1 in the last of the ten reply places. The second message has no own-uid, so that place
  // stays 0 although its id is 9.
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
  // Alice has no date in the description and shows the writer's fixed default. Bob's line is
  // indented by two, and his name column is two narrower, so the subjects and dates stay aligned.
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
  // run reads this process's own standard input, so descriptor 0 is kept aside and pointed at the
  // file for the length of the call.
  int saved = dup(0);
  int fd = open((dir / "d.txt").c_str(), O_RDONLY);
  // Checked before descriptor 0 is changed, so a failed open leaves standard input alone.
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  ToolRun w = run({"write", "-", dir / "a"});
  // Restored before the checks, so that later tests find the original input whatever the outcome.
  dup2(saved, 0);
  close(saved);
  // Reading to the end sets the end-of-file mark on stdin, which outlasts the change of descriptor
  // and could make a later read stop at once.
  std::clearerr(stdin);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, dir / "a" + ": 2 messages written\n");
  // Two index records of 12 bytes.
  EXPECT_EQ(read_file(dir / "a.sqi").size(), 24u);
}

TEST(Sqtool, GenWritesTheGeneratorsArea) {
  TempDir by_tool, by_code;
  // The shares and the seed differ from the defaults (0.6, 0.01 and 1), so an option that is
  // parsed but not passed on changes the bytes and fails the comparison.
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
  // Compared inside EXPECT_TRUE, so that a mismatch does not print two binary files.
  EXPECT_TRUE(read_file(by_tool / "g.sqd") == read_file(by_code / "g.sqd"));
  EXPECT_TRUE(read_file(by_tool / "g.sqi") == read_file(by_code / "g.sqi"));
}

TEST(Sqtool, GenJamWritesTheJamGeneratorsArea) {
  TempDir by_tool, by_code;
  ToolRun g = run({"gen", by_tool / "g", "--jam", "--count", "600", "--replies", "0.5", "--dupes", "0.02", "--seed",
                   "42", "--deleted", "0.1", "--moved", "0.05", "--purged", "0.03", "--linked", "0.3", "--mislinked",
                   "0.02", "--base", "5000"});
  EXPECT_EQ(g.status, 0);
  EXPECT_EQ(g.err, "");
  GeneratorSettings s;
  s.count = 600;
  s.reply_share = 0.5;
  s.dupe_share = 0.02;
  s.seed = 42;
  // The purged share belongs to the general settings, although the command line takes --purged
  // only with --jam. The other JAM shares and the base go into the JAM settings.
  s.purged_share = 0.03;
  JamGeneratorSettings j;
  j.deleted_share = 0.1;
  j.moved_share = 0.05;
  j.linked_share = 0.3;
  j.mislinked_share = 0.02;
  j.base_msg_num = 5000;
  const JamGeneratedArea area = generate_jam_area(s, j);
  std::size_t live = 0, deleted = 0;
  for (const JamAreaMessage& m : area.messages) {
    // A moved message is still readable, so the tool's summary counts it as live. Whatever is
    // neither live nor deleted is purged, which gives the third number by subtraction.
    live += m.state == JamMessageState::kLive || m.state == JamMessageState::kMoved;
    deleted += m.state == JamMessageState::kDeleted;
  }
  EXPECT_EQ(g.out, by_tool / "g" + ": 600 messages written (" + std::to_string(live) + " live, " +
                       std::to_string(deleted) + " deleted, " + std::to_string(600 - live - deleted) + " purged)\n");
  std::string err;
  ASSERT_TRUE(write_jam_area(by_code / "g", area.messages, area.settings, &err)) << err;
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    EXPECT_TRUE(read_file(by_tool / "g" + ext) == read_file(by_code / "g" + ext)) << ext;
  }
  // Purged and deleted records keep their places in the index: all 600 take 8 bytes each, 4800 in
  // total.
  EXPECT_EQ(read_file(by_tool / "g.jdx").size(), 600u * 8);
}

TEST(Sqtool, JamDescriptionWritten) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "d.txt",
                         "area: base_msg_num 10 mod_counter 3\n"
                         "message\nfrom: Alice\nsubject: Hello\nmsgid: 2:5020/1 1\nsubfield: 2000 CHRS: CP866 2\n"
                         "text: Hi\nreply_1st: 12\n"
                         "message\nmsgid: 2:5020/2 2\nreply: 2:5020/1 1\nstate: deleted\n"
                         "message\nstate: purged\n"
                         "message\nreply: 2:5020/1 1\nfrom: Carla\nmsgid: 2:5020/3 3\nreply_to: 10\nstate: moved\n"
                         "date: 2026-12-01 10:00:00\n"));
  // The two live messages are the first and the moved fourth.
  ToolRun w = run({"write", "--jam", dir / "d.txt", dir / "a"});
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.out, dir / "a" + ": 4 messages written (2 live, 1 deleted, 1 purged)\n");
  EXPECT_EQ(w.err, "");
  std::vector<JamAreaMessage> m(4);
  // Subfields keep the order of the description's lines: from is 2, subject 6, msgid 4 and reply
  // 5, while "subfield: 2000" gives its id directly. The fourth message puts its reply line first,
  // so its list starts with 5.
  m[0].subfields = {{2, "Alice"}, {6, "Hello"}, {4, "2:5020/1 1"}, {2000, "CHRS: CP866 2"}};
  m[0].text = "Hi";
  // Numbers count from the base 10, so 12 is the third record, the purged one. The link is stored
  // all the same, without a look at its target.
  m[0].reply_1st = 12;
  m[1].subfields = {{4, "2:5020/2 2"}, {5, "2:5020/1 1"}};
  m[1].state = JamMessageState::kDeleted;
  m[2].state = JamMessageState::kPurged;
  m[3].subfields = {{5, "2:5020/1 1"}, {2, "Carla"}, {4, "2:5020/3 3"}};
  m[3].reply_to = 10;
  m[3].state = JamMessageState::kMoved;
  // 2026-12-01 10:00:00 UTC: the description's dates are read as UTC.
  m[3].date_written = 1796119200;
  JamAreaSettings settings;
  settings.base_msg_num = 10;
  settings.mod_counter = 3;
  std::string err;
  ASSERT_TRUE(write_jam_area(dir / "b", m, settings, &err)) << err;
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    EXPECT_TRUE(read_file(dir / "a" + ext) == read_file(dir / "b" + ext)) << ext;
  }
}

TEST(Sqtool, JamAreaDumpedAndShownAsATree) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "d.txt",
                         "area: base_msg_num 7\n"
                         "message\nfrom: Alice\nsubject: Hello\nmsgid: 2:5020/1 1\nreply_1st: 8\n"
                         "message\nfrom: Bob\nsubject: Re: Hello\nreply: 2:5020/1 1\nreply_to: 7\n"
                         "date: 2026-03-15 08:00:01\n"));
  ASSERT_EQ(run({"write", "--jam", dir / "d.txt", dir / "a"}).status, 0);
  // dump and tree take no --jam; they tell the format from the files at AREA.
  ToolRun d = run({"dump", dir / "a"});
  EXPECT_EQ(d.status, 0);
  EXPECT_EQ(d.err, "");
  // With base 7 the messages are 7 and 8, and the links are such numbers, not positions. A field
  // that a message lacks is left out of its line: Alice has no reply=, Bob no msgid=.
  EXPECT_EQ(d.out, "messages: 2\n"
                   "7 live reply_to=0 reply_1st=8 reply_next=0 msgid=2:5020/1 1\n"
                   "8 live reply_to=7 reply_1st=0 reply_next=0 reply=2:5020/1 1\n");
  ToolRun t = run({"tree", dir / "a"});
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, "");
  // Bob's time ends in an odd second, which must survive being written and read back. Unlike the
  // Squish heading, this one also counts records that are deleted or empty.
  EXPECT_EQ(t.out, dir / "a" + ": 2 messages, 1 thread, 0 records deleted or empty\n"
                   "\n"
                   "7  Alice                    Hello                                   14 Mar 26  12:00:00\n"
                   "  8  Bob                    Re: Hello                               15 Mar 26  08:00:01\n"
                   "\n"
                   "marks: none\n");
}

}  // namespace
