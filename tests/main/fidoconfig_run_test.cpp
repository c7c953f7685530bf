// The --fidoconfig form of run control against the test double: the
// command line, the exit statuses 0, 1, 2 and 3, the import log and -F, and
// the flags -C and -D.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "main_test_support.h"
#include "support/msgbase_double.h"
#include "support/temp_dir.h"

namespace {

// The double's one area; /msg/none is no area.
const std::string kArea = "/msg/area";

// The progress lines of the double's area of two messages, linked (`phase` "Link") or cleared ("Clear").
std::string area_lines(const char* phase) {
  const std::string pad = "/msg/area                      ";
  return pad + "Read\r" + pad + phase + "\r" + pad + "Write\r" + pad + "Updated   0/2\n";
}

// The double's area_open of another path fails as a read error of its data file would.
const std::string kNoArea = "\nERROR: (/msg/none) MSGAPI open area failure.\n  NONE: /msg/none.sqd: Input/output error\n";

class FidoconfigRun : public testing::Test {
 protected:
  TempDir dir;
  std::string config = dir / "config";
  std::string log = dir / "import.log";
  void SetUp() override {
    double_reset(double_make_area(kArea, 2));
    unsetenv("FIDOCONFIG");
  }
  void TearDown() override { unsetenv("FIDOCONFIG"); }
  // Writes the configuration: `settings` first, then the areas AREA (the double's) and NONE (missing).
  void write_config(const std::string& settings) {
    ASSERT_TRUE(write_file(config, settings + "EchoAreaDefaults -b Squish\nEchoArea AREA " + kArea +
                                       "\nEchoArea MSG /msg/msg -b Msg\nEchoArea NONE /msg/none\n"));
  }
  std::size_t area_opens() { return double_calls_of(DoubleCall::area_open).size(); }
};

TEST_F(FidoconfigRun, StatusesOfTheForm) {
  ASSERT_TRUE(write_file(dir / "only-area", "EchoArea AREA " + kArea + " -b Squish\n"));
  ASSERT_TRUE(write_file(dir / "with-none", "EchoArea AREA " + kArea + " -b Squish\nEchoArea NONE /msg/none -b Jam\n"));
  ASSERT_TRUE(write_file(dir / "unbalanced", "EchoArea AREA " + kArea + " -b Squish\nif a==a\n"));
  ASSERT_TRUE(write_file(dir / "bad-setting", "EchoArea AREA " + kArea + " -b Squish\nLinkWithImportLog sometimes\n"));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"every area linked", {"--fidoconfig=" + dir / "only-area"}, 0, kBanner + area_lines("Link"), ""},
      {"an area with an ERROR line", {"--fidoconfig=" + dir / "with-none"}, 2, kBanner + area_lines("Link"), kNoArea},
      {"a configuration that is missing", {"--fidoconfig=" + dir / "none"}, 1, kBanner,
       "\nERROR: " + dir / "none" + ": cannot open: No such file or directory.\n"},
      {"an empty file name", {"--fidoconfig="}, 1, kBanner, "\nERROR: : cannot open: No such file or directory.\n"},
      {"a block left open", {"--fidoconfig=" + dir / "unbalanced"}, 1, kBanner,
       "\nERROR: " + dir / "unbalanced" + ":2: if without endif.\n"},
      {"a LinkWithImportLog that cannot be used", {"--fidoconfig=" + dir / "bad-setting"}, 1, kBanner,
       "\nERROR: " + dir / "bad-setting" + ":2: LinkWithImportLog sometimes: not yes, no or kill.\n"},
      {"a -F file that cannot be read", {"--fidoconfig=" + dir / "only-area", "-F" + dir / "none.log"}, 2, kBanner,
       "\nERROR: Can't open " + dir / "none.log" + ".\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double_reset(double_make_area(kArea, 2));
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.printed.out, c.out);
    EXPECT_EQ(r.printed.err, c.err);
    EXPECT_TRUE(double_breaches().empty());
  }
}

// Words that were wrong parameters before stay so, and --fidoconfig does not
// combine with -S or -A: status 3, nothing linked. --help and --version after
// it are taken as after any run option.
TEST_F(FidoconfigRun, CommandLine) {
  write_config("");
  const std::string wrong = "\nERROR: Wrong parameters.\n\nUsage: KESTRAN area\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const Case cases[] = {
      {{"--fidoconfig=" + config, "-Sother.cfg"}, 3, wrong},
      {{"-Aother.bbs", "--fidoconfig=" + config}, 3, wrong},
      {{"--fidoconfigx"}, 3, wrong},
      {{"--FIDOCONFIG=" + config}, 3, wrong},
      {{"--fidoconfig", "--fidoconfig=" + config, "--help"}, 0, ""},
      {{"-C", "--fidoconfig=" + config, "--version"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
    double_reset(double_make_area(kArea, 2));
    RunResult r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.printed.err.substr(0, c.err_start.size()), c.err_start);
    EXPECT_EQ(area_opens(), 0u);
  }
}

// Without FILE the configuration is the file that FIDOCONFIG names; a later
// --fidoconfig wins over an earlier one.
TEST_F(FidoconfigRun, TheConfigurationComesFromFileElseFidoconfig) {
  write_config("");
  ASSERT_TRUE(write_file(dir / "other", "EchoArea NONE /msg/none -b Squish\n"));
  setenv("FIDOCONFIG", config.c_str(), 1);
  const std::vector<std::vector<std::string>> runs = {
      {"--fidoconfig"}, {"--fidoconfig=" + dir / "other", "--fidoconfig"}, {"--fidoconfig=" + config}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.back());
    double_reset(double_make_area(kArea, 2));
    RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.printed.out, kBanner + area_lines("Link"));
    EXPECT_EQ(r.printed.err, kNoArea);
  }
}

// LinkWithImportLog: which areas are linked, and whether the log is still
// there after the run. -F overrides the log and is never deleted.
TEST_F(FidoconfigRun, TheImportLogChoosesTheAreasAndKillDeletesIt) {
  ASSERT_TRUE(write_file(dir / "tags", "NONE\n"));
  struct Case {
    const char* what;
    std::string settings;
    const char* log;  // the import log's content, or null for none
    std::vector<std::string> more_args;
    int status;
    std::string out, err;
    bool log_after;  // the import log is there after the run
  };
  const std::string ok_area = kBanner + area_lines("Link");
  const std::string log_line = "ImportLog " + log + "\n";
  const Case cases[] = {
      {"no: every area", log_line + "LinkWithImportLog no\n", "AREA\n", {}, 2, ok_area, kNoArea, true},
      {"yes: the listed area, log kept", log_line + "LinkWithImportLog yes\n", "area\n", {}, 0, ok_area, "", true},
      {"kill: the listed area, log deleted", log_line + "LinkWithImportLog kill\n", "Area\n", {}, 0, ok_area, "",
       false},
      {"kill with an ERROR line: log kept", log_line + "LinkWithImportLog kill\n", "AREA\nNONE\n", {}, 2, ok_area,
       kNoArea, true},
      {"kill without a log: nothing linked, nothing said", log_line + "LinkWithImportLog kill\n", nullptr, {}, 0,
       kBanner, "", false},
      {"kill naming no area: log deleted", log_line + "LinkWithImportLog kill\n", "OTHER\n", {}, 0, kBanner, "",
       false},
      {"-F instead of the log, neither deleted", log_line + "LinkWithImportLog kill\n", "AREA\n",
       {"-F" + dir / "tags"}, 2, kBanner, kNoArea, true},
      {"kill without ImportLog: every area, a warning", "LinkWithImportLog kill\n", "AREA\n", {}, 2, ok_area,
       "\nWARNING: " + config + ":1: LinkWithImportLog kill without ImportLog: every area is linked.\n" + kNoArea,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_config(c.settings);
    unlink(log.c_str());
    if (c.log) {
      ASSERT_TRUE(write_file(log, c.log));
    }
    double_reset(double_make_area(kArea, 2));
    std::vector<std::string> args = {"--fidoconfig=" + config};
    args.insert(args.end(), c.more_args.begin(), c.more_args.end());
    RunResult r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.printed.out, c.out);
    EXPECT_EQ(r.printed.err, c.err);
    EXPECT_EQ(access(log.c_str(), F_OK) == 0, c.log_after);
    EXPECT_EQ(read_file(dir / "tags"), "NONE\n");
  }
}

// With kill, a run that left updates for a later one keeps the log, so
// that the next run goes by it again and finishes them: here the area's
// lock is busy, and its two updates are given up.
TEST_F(FidoconfigRun, KillKeepsTheLogWhenUpdatesWereLeft) {
  write_config("ImportLog " + log + "\nLinkWithImportLog kill\n");
  ASSERT_TRUE(write_file(log, "AREA\n"));
  DoubleArea a = double_make_area(kArea, 2);
  a.messages[0].control = "\x01MSGID: 2:5020/1 1";
  a.messages[1].control = "\x01MSGID: 2:5020/1 2\x01REPLY: 2:5020/1 1";
  double_reset(a);
  double_set_update_failure(kUpdateBusy);
  double_fail(DoubleCall::area_lock);
  RunResult r = run({"--fidoconfig=" + config});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed.err, "\nWARNING: (/msg/area) Open MSG failure. (1)\n"
                           "\nWARNING: (/msg/area) Area locked by another program: 1 more updates given up.\n"
                           "  AREA: Another program held the area's lock for the whole wait of 5 seconds.\n"
                           "\nWARNING: " + log + " kept: 2 updates were left for the next run.\n");
  EXPECT_EQ(read_file(log), "AREA\n");

  // The next run, with the lock free, links the area and deletes the log.
  double_reset(a);
  r = run({"--fidoconfig=" + config});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed.err, "");
  EXPECT_EQ(access(log.c_str(), F_OK), -1);
}

// The files in the directory of the test but the configuration and the tag file, with their content.
std::map<std::string, std::string> log_files(const TempDir& dir) {
  std::map<std::string, std::string> found;
  DIR* d = opendir(dir.path.c_str());
  while (const struct dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != ".." && name != "config" && name != "tags") found[name] = read_file(dir / name);
  }
  closedir(d);
  return found;
}

// With kill the log is renamed aside while the areas are linked: a stop
// leaves the renamed file for the next run, which reads it with the new log
// and deletes both; a dry run reads both where they are and touches
// neither; -F reads neither.
TEST_F(FidoconfigRun, KillRenamesTheLogAsideAndTheNextRunReadsWhatAStoppedRunLeft) {
  write_config("ImportLog " + log + "\nLinkWithImportLog kill\n");
  ASSERT_TRUE(write_file(dir / "tags", "NONE\n"));
  ASSERT_TRUE(write_file(log, "AREA\n"));
  const std::string aside = "import.log.kestran-" + std::to_string(getpid()) + "-1";

  DoubleArea a = double_make_area(kArea, 2);
  double_reset(a);
  double_signal_at(DoubleCall::message_open, 1, SIGTERM);
  RunResult r = run({"--fidoconfig=" + config});
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.printed.err, "\nWARNING: (/msg/area) Stopped by SIGTERM: area not linked.\n");
  EXPECT_EQ(log_files(dir), (std::map<std::string, std::string>{{aside, "AREA\n"}}));

  ASSERT_TRUE(write_file(log, "OTHER\n"));  // the next toss
  const std::map<std::string, std::string> before = log_files(dir);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;
    bool touched;
  };
  const Case cases[] = {
      {"a dry run", {"--dry-run", "-D"}, kBanner + "Dry run: nothing will be written.\n\n{AREA}\n{OTHER}\n<AREA>\n" +
       area_lines("Link") + "<NONE>\n", 0, "", false},
      {"-F", {"-F" + dir / "tags"}, kBanner, 2, kNoArea, false},
      {"the next run", {"-D"}, kBanner + "{AREA}\n{OTHER}\n<AREA>\n" + area_lines("Link") + "<NONE>\n", 0, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double_reset(a);
    std::vector<std::string> args = {"--fidoconfig=" + config};
    args.insert(args.end(), c.args.begin(), c.args.end());
    r = run(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.printed.out, c.out);
    EXPECT_EQ(r.printed.err, c.err);
    const std::map<std::string, std::string> after = c.touched ? std::map<std::string, std::string>{} : before;
    EXPECT_EQ(log_files(dir), after);
  }
}

// An import log that is no regular file is refused as an include of that
// kind is, before anything is linked, and without waiting for a writer;
// so is one past the size limit. A log that is there but cannot be opened
// keeps its line.
TEST_F(FidoconfigRun, AnImportLogThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
  struct Case {
    const char* what;
    std::string log_line;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"a FIFO without a writer, kill", "ImportLog " + log + "\nLinkWithImportLog kill\n", 1,
       "\nERROR: " + config + ":1: cannot read ImportLog " + log + ": not a regular file.\n"},
      {"a device, yes", "LinkWithImportLog yes\nImportLog /dev/zero\n", 1,
       "\nERROR: " + config + ":2: cannot read ImportLog /dev/zero: not a regular file.\n"},
      {"a directory, yes", "LinkWithImportLog yes\nImportLog " + dir.path + "\n", 1,
       "\nERROR: " + config + ":2: cannot read ImportLog " + dir.path + ": not a regular file.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_config(c.log_line);
    double_reset(double_make_area(kArea, 2));
    RunResult r = run({"--fidoconfig=" + config});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.printed.out, kBanner);
    EXPECT_EQ(r.printed.err, c.err);
    EXPECT_EQ(area_opens(), 0u);
  }
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));  // not moved
}

// -D echoes the tags of the log and of the areas chosen; -C clears.
TEST_F(FidoconfigRun, ClearAndShowTagsWorkAsWithTheOtherConfigurations) {
  write_config("ImportLog " + log + "\nLinkWithImportLog yes\n");
  ASSERT_TRUE(write_file(log, "AREA\nMSG\n"));
  RunResult r = run({"-D", "--fidoconfig=" + config, "-C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.printed.out, kBanner + "{AREA}\n{MSG}\n<AREA>\n" + area_lines("Clear") + "<NONE>\n");
  EXPECT_EQ(r.printed.err, "");
  EXPECT_EQ(clear_links, 1);
}

}  // namespace
