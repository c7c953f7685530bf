// The command line as a sysop meets it: banner, error texts, usage text and
// exit status, compared byte for byte on the real binary.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {


const std::string kUsage =
    "Usage: KESTRAN area\n"
    "   or: KESTRAN options\n"
    "\n"
    "Options: -Aareas.bbs\n"
    "         -Ssquish.cfg\n"
    "         -Fechotoss.log\n"
    "\n"
    "-A and -S can't be mixed.\n"
    "\n"
    "Examples:\n"
    "\n"
    "To link all areas in AREAS.BBS: KESTRAN -Ac:\\mailer\\areas.bbs\n"
    "and in SQUISH.CFG:              KESTRAN -Sc:\\squish\\squish.cfg\n"
    "add -Fechotoss.log to link only the areas in echotoss.log.\n"
    "\n"
    "* Only squish format message areas can be linked. *\n"
    "\n"
    "** Run KESTRAN with -C to clear old links before using KESTRAN **\n"
    "** on all areas that KESTRAN will be used on.                  **\n"
    "** Exapmle: KESTRAN -Aareas.bbs -C                             **\n"
    "\n";

const std::string kTooFew = "\nERROR: To few parameters.\n\n" + kUsage;
const std::string kWrong = "\nERROR: Wrong parameters.\n\n" + kUsage;

std::string cant_open(const std::string& path) { return "\nERROR: Can't open " + path + ".\n"; }
// An area path whose directory does not exist (run from the build's test directory).
const std::string kNoSuchArea =
    "\nERROR: (no/such/area) MSGAPI open area failure.\n"
    "  No directory holds no/such/area: the path is wrong or the directory is gone.\n";

struct CommandCase {
  const char* name;
  std::vector<std::string> args;
  std::string err;
  int status;
};

// Keeps test names readable in the test runner's listing.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

// Every case runs in an empty directory, so the configuration files named
// below do not exist and each reader that runs says so in order.
TEST_P(CommandLine, PrintsAndExitsExactly) {
  const CommandCase& c = GetParam();
  TempDir dir;
  ProgramResult r = run_kestran(c.args, dir.path);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        CommandCase{"NoArguments", {}, kTooFew, 3},
        CommandCase{"LoneDash", {"-"}, kWrong, 3},
        CommandCase{"UnknownOption", {"-X"}, kWrong, 3},
        CommandCase{"UnknownDigit", {"-1"}, kWrong, 3},
        // Only the exact help and version words print the usage text or the
        // version; everything near them stays a wrong parameter.
        CommandCase{"HelpLetterWithMore", {"-hx"}, kWrong, 3},
        CommandCase{"HelpLetterUpperCase", {"-H"}, kWrong, 3},
        CommandCase{"QuestionMarkWithMore", {"-?x"}, kWrong, 3},
        CommandCase{"VersionLetterWithMore", {"-Vx"}, kWrong, 3},
        CommandCase{"VersionLetterLowerCase", {"-v"}, kWrong, 3},
        CommandCase{"DoubleDash", {"--"}, kWrong, 3},
        CommandCase{"HelpAbbreviated", {"--h"}, kWrong, 3},
        CommandCase{"HelpWithMore", {"--helpme"}, kWrong, 3},
        CommandCase{"HelpUpperCase", {"--HELP"}, kWrong, 3},
        CommandCase{"VersionCapitalised", {"--Version"}, kWrong, 3},
        CommandCase{"HelpWithValue", {"--help=all"}, kWrong, 3},
        // The run stops at the first wrong parameter and never sees the help word.
        CommandCase{"HelpAfterWrongParameter", {"-X", "--help"}, kWrong, 3},
        CommandCase{"VersionAfterWrongParameter", {"-Sa.cfg", "oops", "-V"}, kWrong, 3},
        // -S alone sets an empty path; the path as its own argument is then
        // a bad argument, which resets both paths: no reader runs.
        CommandCase{"SquishPathAsSeparateArgument", {"-S", "squish.cfg"}, kWrong, 3},
        CommandCase{"BadArgumentAfterGoodOnes", {"-Sa.cfg", "-Ab.bbs", "oops"}, kWrong, 3},
        CommandCase{"OnlyClear", {"-C"}, "", 0},
        CommandCase{"OnlyShowTags", {"-d"}, "", 0},
        CommandCase{"OnlyTagFile", {"-Fechotoss.log"}, "", 0},
        CommandCase{"ClearWithTrailingLetters", {"-Cxyz"}, "", 0},
        CommandCase{"ShowTagsWithTrailingLetters", {"-Dverbose"}, "", 0},
        CommandCase{"RepeatedSquishReadsOnlyTheLast", {"-Sfirst.cfg", "-Ssecond.cfg"},
                    cant_open("second.cfg"), 0},
        CommandCase{"EmptySquishPath", {"-S"}, cant_open(""), 0},
        CommandCase{"LowerCaseLetters", {"-ssq.cfg", "-aareas.bbs"},
                    cant_open("sq.cfg") + cant_open("areas.bbs"), 0},
        CommandCase{"SquishThenAreas", {"-Ssq.cfg", "-Aareas.bbs"},
                    cant_open("sq.cfg") + cant_open("areas.bbs"), 0},
        CommandCase{"AreasThenSquishStillSquishFirst", {"-Aareas.bbs", "-Ssq.cfg"},
                    cant_open("sq.cfg") + cant_open("areas.bbs"), 0},
        // A tag file that cannot be read stops each reader before its own file.
        CommandCase{"MissingTagFileIsReadByEachReader", {"-Ssq.cfg", "-Aareas.bbs", "-Fnone.log"},
                    cant_open("none.log") + cant_open("none.log"), 0},
        // A directory is reported like a missing file, for each of the
        // three options; a tag file that is one stops both readers.
        CommandCase{"DirectoriesAsConfigurations", {"-S.", "-A/"}, cant_open(".") + cant_open("/"), 0},
        CommandCase{"DirectoryAsTagFile", {"-Ssq.cfg", "-Aareas.bbs", "-F./"}, cant_open("./") + cant_open("./"), 0},
        CommandCase{"MissingArea", {"no/such/area"}, kNoSuchArea, 0},
        CommandCase{"EmptyFirstArgumentIsAnArea", {""},
                    "\nERROR: () MSGAPI open area failure.\n  No Squish or JAM files exist at .\n", 0},
        // In the single-area form later arguments are never looked at.
        CommandCase{"AreaThenBadOption", {"no/such/area", "-X"}, kNoSuchArea, 0},
        CommandCase{"AreaThenHelp", {"no/such/area", "--help"}, kNoSuchArea, 0},
        CommandCase{"AreaThenVersion", {"no/such/area", "-V"}, kNoSuchArea, 0},
        // --relink stands before the area, or among the options; never with
        // -C, which asks the opposite.
        CommandCase{"RelinkAlone", {"--relink"}, kTooFew, 3},
        CommandCase{"RelinkBeforeTheArea", {"--relink", "no/such/area"}, kNoSuchArea, 0},
        CommandCase{"AreaThenRelink", {"no/such/area", "--relink", "-C"}, kNoSuchArea, 0},
        CommandCase{"RelinkAfterTheOptions", {"-Ssq.cfg", "--relink"}, cant_open("sq.cfg"), 0},
        CommandCase{"RelinkWithClear", {"--relink", "-Ssq.cfg", "-C"}, kWrong, 3},
        CommandCase{"ClearThenRelink", {"-c", "-Aareas.bbs", "--relink"}, kWrong, 3},
        CommandCase{"RelinkUpperCase", {"--RELINK", "-Ssq.cfg"}, kWrong, 3},
        CommandCase{"RelinkWithValue", {"--relink=all", "-Ssq.cfg"}, kWrong, 3}),
    [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

// --help: the usage text as it always was, then every form and option, one line each.
const std::string kHelp = kBanner + kUsage +
                          "Every form and option:\n"
                          "  kestran AREA                 link one area: a JAM area when AREA.jhr exists, else Squish\n"
                          "  kestran -Sfile               every Squish EchoArea ($ flag) of a Squish configuration\n"
                          "  kestran -Afile               every $ (Squish) and ! (JAM) area of an AREAS.BBS\n"
                          "  kestran --fidoconfig[=FILE]  every Squish and JAM area of a Unix tosser configuration\n"
                          "  -Ffile                       only the areas whose tags the file lists (-S, -A, --fidoconfig)\n"
                          "  -C                           clear the links instead of linking them\n"
                          "  --relink                     make every link anew, as -C and a link run: after a pack\n"
                          "  -D                           show the tags that are read\n"
                          "  --quiet                      print only errors and warnings: for cron\n"
                          "  --dry-run                    write nothing; count what a run would rewrite\n"
                          "  --help, -h, -?               this text\n"
                          "  --version, -V                the version\n"
                          "See kestran(1).\n";
const std::string kVersion = std::string("KESTRAN ") + KESTRAN_VERSION + "\n";

struct InfoCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
};

void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }

class HelpAndVersion : public testing::TestWithParam<InfoCase> {};

// The help and version words print on standard output, exit with 0 and run
// nothing: the configuration files named before them are never opened.
TEST_P(HelpAndVersion, PrintOnStandardOutputAndExitWithZero) {
  const InfoCase& c = GetParam();
  TempDir dir;
  ProgramResult r = run_kestran(c.args, dir.path);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelpAndVersion,
    testing::Values(
        InfoCase{"Help", {"--help"}, kHelp},
        InfoCase{"HelpLetter", {"-h"}, kHelp},
        InfoCase{"QuestionMark", {"-?"}, kHelp},
        InfoCase{"Version", {"--version"}, kVersion},
        InfoCase{"VersionLetter", {"-V"}, kVersion},
        InfoCase{"HelpAfterRunOptions", {"-Ssq.cfg", "-C", "--help"}, kHelp},
        InfoCase{"VersionAfterRunOptions", {"-Aareas.bbs", "-Fechotoss.log", "-V"}, kVersion},
        InfoCase{"FirstWordWinsHelp", {"-?", "--version"}, kHelp},
        InfoCase{"FirstWordWinsVersion", {"--version", "-h"}, kVersion},
        InfoCase{"LaterArgumentsIgnored", {"--help", "-X", "oops"}, kHelp}),
    [](const testing::TestParamInfo<InfoCase>& p) { return std::string(p.param.name); });

// The banner keeps its fixed text, and names the project version's major
// and minor numbers, the minor as two digits ("v1.00" for 1.0.x): a release
// that changes either must decide about the banner, which scripts match.
TEST(CommandLine, BannerAgreesWithTheVersion) {
  TempDir dir;
  ProgramResult version = run_kestran({"--version"}, dir.path);
  ASSERT_EQ(version.out.rfind("KESTRAN ", 0), 0u);
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(version.out.c_str(), "KESTRAN %u.%u.%u\n", &major, &minor, &patch), 3);
  char banner[64];
  std::snprintf(banner, sizeof banner, "KESTRAN v%u.%02u\n\n", major, minor);
  EXPECT_EQ(banner, kBanner);
  EXPECT_EQ(run_kestran({"-C"}, dir.path).out, kBanner);
}

// The usage text as the program prints it after an error: 21 lines, the
// example commands in one column, the boxed lines 65 columns wide.
TEST(CommandLine, UsageTextHasItsFixedShape) {
  TempDir dir;
  const ProgramResult r = run_kestran({}, dir.path);
  const std::string error = "\nERROR: To few parameters.\n\n";
  ASSERT_EQ(r.err.rfind(error, 0), 0u) << r.err;
  const std::string usage = r.err.substr(error.size());
  std::vector<std::string> lines;
  std::string::size_type start = 0, nl;
  while ((nl = usage.find('\n', start)) != std::string::npos) {
    lines.push_back(usage.substr(start, nl - start));
    start = nl + 1;
  }
  ASSERT_EQ(start, usage.size()) << "text after the last line feed";
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[20], "");
  EXPECT_EQ(lines[11].find("KESTRAN -A"), 32u);
  EXPECT_EQ(lines[12].find("KESTRAN -S"), 32u);
  for (int i = 17; i <= 19; ++i) {
    EXPECT_EQ(lines[i].size(), 65u) << i;
    EXPECT_EQ(lines[i].substr(63), "**") << i;
  }
}

}  // namespace
