// The real binary under valgrind memcheck, run as a sysop runs it over the
// demo configuration: every run must end with its usual output and exit
// status, no invalid access, no use of undefined memory and no leaked block
// (definite, indirect or possible). This binary is built only when valgrind
// is found, and never with the sanitizers, which valgrind cannot run under.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

const std::string kDemo = std::string(KESTRAN_SOURCE_DIR) + "/demo/";

// One run of kestran in the sequence below, with what it must print.
struct KestranRun {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string out;          // standard output, the summary line left out
  std::string err;          // standard error, or (with err_prefix) how it begins
  bool err_prefix = false;
};

// Writes the demo areas from their descriptions into `dir`, and the demo's
// Squish configuration, AREAS.BBS and tag file naming them there.
void write_demo(const std::string& dir) {
  for (const char* area : {"general", "cooking", "empty"}) {
    ProgramResult w = run_sqtool({"write", kDemo + area + ".txt", dir + "/" + area});
    ASSERT_EQ(w.status, 0) << w.err;
  }
  ProgramResult jam = run_sqtool({"write", "--jam", kDemo + "gardening.txt", dir + "/gardening"});
  ASSERT_EQ(jam.status, 0) << jam.err;
  for (const char* file : {"squish.cfg", "areas.bbs"}) {
    std::string text = read_file(kDemo + file + ".in");
    ASSERT_FALSE(text.empty()) << file;
    ASSERT_TRUE(write_file(dir + "/" + file, std::regex_replace(text, std::regex("@DEMO_DIR@"), dir)));
  }
  ASSERT_TRUE(write_file(dir + "/echotoss.log", read_file(kDemo + "echotoss.log")));
  // A copy of GENERAL whose data file lost its last 60 bytes, and with them
  // the control information of its last message.
  ProgramResult w = run_sqtool({"write", kDemo + "general.txt", dir + "/cut"});
  ASSERT_EQ(w.status, 0) << w.err;
  struct stat st;
  ASSERT_EQ(stat((dir + "/cut.sqd").c_str(), &st), 0);
  ASSERT_EQ(truncate((dir + "/cut.sqd").c_str(), st.st_size - 60), 0);
}

TEST(Memcheck, DemoRunsHaveNoLeakAndNoInvalidAccess) {
  TempDir dir;
  write_demo(dir.path);
  if (HasFatalFailure()) return;

  const std::string general = dir / "general";
  const std::string cooking = dir / "cooking";
  const std::string empty = dir / "empty";
  const std::string gardening = dir / "gardening";
  const std::string cut = dir / "cut";
  const std::string dupes = "\nWARNING: (" + general + ") 1 MSGID dupes: 2:5020/400 6a1b0004\n";

  const std::string cfg = "-S" + dir / "squish.cfg";
  const std::string bbs = "-A" + dir / "areas.bbs";

  // In order, on the same areas: link everything (the AREAS.BBS pass finds
  // the links in place), link the tagged areas only, clear, link one area,
  // then the failure paths: a damaged area, a missing area, missing files
  // and a bad option.
  const std::vector<KestranRun> runs = {
      {"link all", {cfg, bbs, "-D"}, 0,
       kBanner + "<GENERAL>\n" + pass_output(general, "Link", 6, 8) + "<COOKING>\n" +
           pass_output(cooking, "Link", 3, 3) + "<EMPTY>\n" + empty_line(empty) + "<GENERAL>\n" +
           pass_output(general, "Link", 0, 8) + "<COOKING>\n" + pass_output(cooking, "Link", 0, 3) +
           "<EMPTY>\n" + empty_line(empty) + "<GARDENING>\n" + pass_output(gardening, "Link", 4, 5),
       dupes + dupes},
      {"tagged", {cfg, bbs, "-F" + dir / "echotoss.log", "-D"}, 0,
       kBanner + "{COOKING}\n<GENERAL>\n<COOKING>\n" + pass_output(cooking, "Link", 0, 3) + "<EMPTY>\n" +
           "{COOKING}\n<GENERAL>\n<COOKING>\n" + pass_output(cooking, "Link", 0, 3) + "<EMPTY>\n<GARDENING>\n",
       ""},
      {"clear", {cfg, "-C"}, 0,
       kBanner + pass_output(general, "Clear", 6, 8) + pass_output(cooking, "Clear", 3, 3) + empty_line(empty),
       ""},
      {"one area", {general}, 0, kBanner + pass_output(general, "Link", 6, 8), dupes},
      {"damaged area", {cut}, 0, kBanner + pass_output(cut, "Link", 4, 8),
       unreadable_warning(cut, {8}, 8) + "\nWARNING: (" + cut + ") 1 MSGID dupes: 2:5020/400 6a1b0004\n"},
      {"missing area", {dir / "none"}, 0, kBanner,
       "\nERROR: (" + dir / "none" + ") MSGAPI open area failure.\n  No Squish or JAM files exist at " + dir / "none" +
           ".\n"},
      {"missing tag file", {cfg, "-F" + dir / "none.log"}, 0, kBanner,
       "\nERROR: Can't open " + dir / "none.log" + ".\n"},
      {"missing configurations", {"-S" + dir / "none.cfg", "-A" + dir / "none.bbs"}, 0, kBanner,
       "\nERROR: Can't open " + dir / "none.cfg" + ".\n\nERROR: Can't open " + dir / "none.bbs" + ".\n"},
      {"bad option", {"-X"}, 3, kBanner, "\nERROR: Wrong parameters.\n\n", true},
  };

  for (std::size_t i = 0; i < runs.size(); ++i) {
    const KestranRun& run = runs[i];
    SCOPED_TRACE(run.name);
    const std::string log = dir / ("valgrind-" + std::to_string(i) + ".log");
    std::vector<std::string> args = {"--tool=memcheck", "--leak-check=full",
                                     "--errors-for-leak-kinds=definite,indirect,possible",
                                     "--error-exitcode=1", "--track-origins=yes", "--log-file=" + log,
                                     KESTRAN_BIN};
    args.insert(args.end(), run.args.begin(), run.args.end());
    ProgramResult r = run_program(VALGRIND_BIN, args);
    const std::string report = read_file(log);
    EXPECT_EQ(r.status, run.status) << report;
    EXPECT_NE(report.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << report;
    EXPECT_EQ(without_summary(r.out), run.out);
    if (run.err_prefix) {
      EXPECT_EQ(r.err.substr(0, run.err.size()), run.err);
    } else {
      EXPECT_EQ(r.err, run.err);
    }
  }
}

}  // namespace
