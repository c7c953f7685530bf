// --quiet and --dry-run on the real binary, in every form of the command
// line: each run is made twice on identical copies of the same areas, once
// with the flag and once without, and the two runs' streams, statuses and
// files are compared.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/e2e_checks.h"
#include "support/lock_holder.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using std::string;

const string kDryRunLine = "Dry run: nothing will be written.\n\n";

// The files of the areas of one copy.
const char* const kAreaFiles[] = {"sq.sqd", "sq.sqi", "jam.jhr", "jam.jdt", "jam.jdx", "jam.jlr"};

// One copy of the areas and configurations under `root`: a Squish and a JAM
// area with replies and repeated MSGIDs, a Squish configuration that also
// names an area that does not exist (an ERROR line), an AREAS.BBS and a
// tosser configuration of the two areas.
void make_copy(const string& root) {
  ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
  ProgramResult sq = run_sqtool({"gen", root + "/sq", "--count", "300", "--dupes", "0.05", "--seed", "4"});
  ASSERT_EQ(sq.status, 0) << sq.err;
  ProgramResult jam = run_sqtool({"gen", "--jam", root + "/jam", "--count", "300", "--dupes", "0.05", "--seed", "4"});
  ASSERT_EQ(jam.status, 0) << jam.err;
  ASSERT_TRUE(write_file(root + "/squish.cfg", "EchoArea SQ " + root + "/sq -$\nEchoArea GONE " + root + "/gone -$\n"));
  ASSERT_TRUE(write_file(root + "/areas.bbs", "$" + root + "/sq SQ\n!" + root + "/jam JAM\n"));
  ASSERT_TRUE(write_file(root + "/fido.cfg",
                         "EchoArea SQ " + root + "/sq -b Squish\nEchoArea JAM " + root + "/jam -b Jam\n"));
}

// The bytes of every area file of the copy at `root` ("" for a file that does not exist).
std::vector<string> area_bytes(const string& root) {
  std::vector<string> v;
  for (const char* f : kAreaFiles) v.push_back(read_file(root + "/" + f));
  return v;
}

// The same, with the JAM area's change counter (bytes 8..11 of the .jhr) set to 0: it counts the holds
// of the lock in which headers were written, and holds end by the clock, so two runs that write the same
// links may count differently.
std::vector<string> area_links(const string& root) {
  std::vector<string> v = area_bytes(root);
  string& jhr = v[2];
  if (jhr.size() >= 12) jhr.replace(8, 4, 4, '\0');
  return v;
}

// "" when the two sets of area files are equal, else the first file that differs and where.
string differences(const std::vector<string>& got, const std::vector<string>& want) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    const long at = first_difference(got[i], want[i]);
    if (at >= 0) return string(kAreaFiles[i]) + " differs at byte " + std::to_string(at);
  }
  return "";
}

// `args` with every "@" replaced by `root`.
std::vector<string> rooted(const std::vector<string>& args, const string& root) {
  std::vector<string> v;
  for (string a : args) {
    for (std::size_t at = a.find('@'); at != string::npos; at = a.find('@', at + root.size())) a.replace(at, 1, root);
    v.push_back(a);
  }
  return v;
}

// `text` with every `from` replaced by `to`.
string replaced(string text, const string& from, const string& to) {
  for (std::size_t at = text.find(from); at != string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A command line, with "@" for the directory of the copy it runs on.
struct FlagCase {
  const char* name;
  std::vector<string> args;
  bool flag_first;  // the flag stands before the other arguments (else after them)
};

void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

const FlagCase kForms[] = {
    {"SingleSquishArea", {"@/sq"}, true},
    {"SingleSquishAreaFlagAfter", {"@/sq"}, false},
    {"SingleJamArea", {"@/jam"}, true},
    {"SquishConfigWithAMissingArea", {"-S@/squish.cfg"}, false},
    {"AreasBbsClearing", {"-A@/areas.bbs", "-C"}, true},
    {"AreasBbsTagFileThatIsMissing", {"-A@/areas.bbs", "-F@/echotoss.log"}, false},
    {"TosserConfiguration", {"--fidoconfig=@/fido.cfg"}, false},
    {"NoOtherArgument", {}, true},
    {"WrongParameter", {"-X"}, true},
};

class RunFlags : public testing::TestWithParam<FlagCase> {
 protected:
  TempDir dir;
  string plain = dir / "plain";
  string flagged = dir / "flagged";

  void SetUp() override {
    make_copy(plain);
    make_copy(flagged);
  }
  // Runs the case on the plain copy as it stands, and with `flag` on the flagged copy.
  void run_both(const FlagCase& c, const string& flag, ProgramResult* without, ProgramResult* with) {
    *without = run_kestran(rooted(c.args, plain));
    std::vector<string> args = rooted(c.args, flagged);
    args.insert(c.flag_first ? args.begin() : args.end(), flag);
    *with = run_kestran(args);
  }
};

// Quiet: nothing on standard output, standard error as without the flag
// but for the duplicate-MSGID warnings, the same status and the same files.
TEST_P(RunFlags, QuietKeepsOnlyErrorsAndWarnings) {
  const FlagCase& c = GetParam();
  ProgramResult normal, quiet;
  run_both(c, "--quiet", &normal, &quiet);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, without_dupes_warnings(replaced(normal.err, plain, flagged)));
  EXPECT_EQ(quiet.status, normal.status);
  EXPECT_EQ(differences(area_links(flagged), area_links(plain)), "");
}

// A dry run prints what the real run prints, with the dry-run line after
// the banner, and changes no file.
TEST_P(RunFlags, DryRunSaysWhatARealRunDoesAndWritesNothing) {
  const FlagCase& c = GetParam();
  const std::vector<string> before = area_bytes(flagged);
  ProgramResult real, dry;
  run_both(c, "--dry-run", &real, &dry);
  string want_out = replaced(without_summary(real.out), plain, flagged);
  const bool ran = real.status != 3;
  if (ran) want_out.insert(kBanner.size(), kDryRunLine);
  EXPECT_EQ(without_summary(dry.out), want_out);
  EXPECT_EQ(dry.err, replaced(real.err, plain, flagged));
  EXPECT_EQ(dry.status, real.status);
  EXPECT_EQ(differences(area_bytes(flagged), before), "");
}

INSTANTIATE_TEST_SUITE_P(Forms, RunFlags, testing::ValuesIn(kForms),
                         [](const testing::TestParamInfo<FlagCase>& p) { return string(p.param.name); });

class RunFlagsRun : public testing::Test {
 protected:
  TempDir dir;
  string root = dir / "copy";
  void SetUp() override { make_copy(root); }
};

// A run from cron with nothing wrong prints nothing at all, also when its
// areas have repeated MSGIDs; together with --dry-run too. Asked for, the
// usage text is still printed, without the banner.
TEST_F(RunFlagsRun, QuietRunWithNothingWrongPrintsNothing) {
  const string usage = run_kestran({"--help"}).out.substr(kBanner.size());
  const struct {
    std::vector<string> args;
    string out;
  } cases[] = {
      {{"--quiet", "--fidoconfig=" + root + "/fido.cfg"}, ""},
      {{"--dry-run", "-A" + root + "/areas.bbs", "--quiet"}, ""},
      {{"--quiet", root + "/jam"}, ""},
      {{"--quiet", "--help"}, usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ProgramResult r = run_kestran(c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A dry run needs neither write permission nor the area lock: run by a user
// who may not write the files, while another program holds both areas'
// locks, it reports exactly what a real run rewrites, without waiting for
// the lock and without a warning.
TEST_F(RunFlagsRun, DryRunNeedsNeitherWritableFilesNorTheLock) {
  const string real = dir / "real";
  make_copy(real);
  ProgramResult linked = run_kestran({"-A" + real + "/areas.bbs"});
  ASSERT_EQ(linked.status, 0);

  LockHolder sq_holder, jam_holder;
  ASSERT_TRUE(start_lock_holder(root + "/sq.sqd", -1, &sq_holder));
  ASSERT_TRUE(start_lock_holder(root + "/jam.jhr", -1, &jam_holder));
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(root.c_str(), 0755), 0);
  for (const char* f : kAreaFiles) chmod((root + "/" + f).c_str(), 0444);
  const std::vector<string> before = area_bytes(root);

  const pid_t pid = start_kestran({"--dry-run", "-A" + root + "/areas.bbs"}, dir / "out", dir / "err", true);
  const int status = pid > 0 ? wait_process(pid) : -1;
  stop_lock_holder(&sq_holder);
  stop_lock_holder(&jam_holder);
  if (status == kCannotDropPrivileges) GTEST_SKIP() << "cannot run the binary as an unprivileged user";

  string want = replaced(without_summary(linked.out), real, root);
  want.insert(kBanner.size(), kDryRunLine);
  EXPECT_EQ(without_summary(read_file(dir / "out")), want);
  EXPECT_EQ(read_file(dir / "err"), replaced(linked.err, real, root));
  EXPECT_EQ(status, 0);
  EXPECT_EQ(differences(area_bytes(root), before), "");
}

// With LinkWithImportLog kill, a dry run links what the import log names
// and keeps the log for the real run, which then deletes it.
TEST_F(RunFlagsRun, DryRunKeepsTheImportLog) {
  const string log = root + "/import.log";
  ASSERT_TRUE(write_file(root + "/fido.cfg", "ImportLog " + log + "\nLinkWithImportLog kill\nEchoArea SQ " + root +
                                                 "/sq -b Squish\nEchoArea JAM " + root + "/jam -b Jam\n"));
  ASSERT_TRUE(write_file(log, "JAM\n"));
  const std::vector<string> before = area_bytes(root);
  ProgramResult dry = run_kestran({"--fidoconfig=" + root + "/fido.cfg", "--dry-run"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(read_file(log), "JAM\n");
  EXPECT_EQ(differences(area_bytes(root), before), "");

  ProgramResult real = run_kestran({"--fidoconfig=" + root + "/fido.cfg"});
  EXPECT_EQ(real.status, 0);
  string want = without_summary(real.out);
  want.insert(kBanner.size(), kDryRunLine);
  EXPECT_EQ(without_summary(dry.out), want);
  EXPECT_NE(want.find("jam"), string::npos);
  EXPECT_EQ(want.find("/sq "), string::npos);
  EXPECT_EQ(access(log.c_str(), F_OK), -1);
}

}  // namespace
