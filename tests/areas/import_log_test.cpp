// The import log of a tosser configuration: what LinkWithImportLog and
// ImportLog make of a run, and the deletion that keeps a log another
// program changed.
#include "areas/import_log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "areas/fidoconfig.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;

// Each row goes through two steps: read_fidoconfig parses the in-memory files, then
// plan_import_log turns the parsed settings into a plan or an error text.
TEST(ImportLogPlan, TheSettingsGiveTheUseOrAnError) {
  struct Case {
    const char* what;
    Files files;
    // In a row that expects an error this value is only a filler, because the loop moves on before
    // it compares the use.
    ImportLogUse use;
    // A warning does not make the plan fail. The row with yes but no ImportLog still expects
    // success, with kAll, an empty path and a warning for config:2, as its text starts with an
    // empty line.
    std::string path, warning, error;  // error: "" when the plan is made
    // It stands last so that rows can leave it out. The row for a relative log sets it: "log"
    // named in /etc/fido/areas/more must give /etc/fido/areas/log, not /etc/fido/log.
    std::string main = "config";        // the file read first
  };
  const Case cases[] = {
      {"no settings", {{"config", "EchoArea A /a -b Squish\n"}}, ImportLogUse::kAll, "", "", ""},
      {"an ImportLog alone", {{"config", "ImportLog /log/import\n"}}, ImportLogUse::kAll, "", "", ""},
      {"no", {{"config", "ImportLog /log/import\nLinkWithImportLog no\n"}}, ImportLogUse::kAll, "", "", ""},
      {"yes", {{"config", "ImportLog /log/import\nLinkWithImportLog yes\n"}}, ImportLogUse::kListed,
       "/log/import", "", ""},
      {"kill", {{"config", "LinkWithImportLog kill\nImportLog /log/import\n"}}, ImportLogUse::kListedThenDelete,
       "/log/import", "", ""},
      {"words in any case", {{"config", "ImportLog /l\nLinkWithImportLog KiLL\n"}}, ImportLogUse::kListedThenDelete,
       "/l", "", ""},
      {"the last of each", {{"config", "ImportLog /a\nLinkWithImportLog kill\nImportLog /b\nLinkWithImportLog yes\n"}},
       ImportLogUse::kListed, "/b", "", ""},
      {"a relative log from the directory of its file",
       {{"/etc/fido/config", "include areas/more\nLinkWithImportLog yes\n"}, {"/etc/fido/areas/more", "ImportLog log\n"}},
       ImportLogUse::kListed, "/etc/fido/areas/log", "", "", "/etc/fido/config"},
      {"yes without ImportLog", {{"config", "\nLinkWithImportLog yes\n"}}, ImportLogUse::kAll, "",
       "config:2: LinkWithImportLog yes without ImportLog: every area is linked", ""},
      {"kill without ImportLog", {{"config", "LinkWithImportLog Kill\n"}}, ImportLogUse::kAll, "",
       "config:1: LinkWithImportLog Kill without ImportLog: every area is linked", ""},
      {"another word", {{"config", "ImportLog /l\nLinkWithImportLog always\n"}}, ImportLogUse::kAll, "", "",
       "config:2: LinkWithImportLog always: not yes, no or kill"},
      {"no word", {{"config", "ImportLog /l\nLinkWithImportLog\n"}}, ImportLogUse::kAll, "", "",
       "config:2: LinkWithImportLog without yes, no or kill"},
      {"a word not known", {{"config", "ImportLog /l\nLinkWithImportLog [KESTRAN_TEST_UNSET]\n"}}, ImportLogUse::kAll,
       "", "", "config:2: LinkWithImportLog: unknown variable KESTRAN_TEST_UNSET"},
      {"a back-quoted word", {{"config", "ImportLog /l\nLinkWithImportLog `x`\n"}}, ImportLogUse::kAll, "", "",
       "config:2: LinkWithImportLog: back-quoted command not run"},
      {"a log not known", {{"config", "ImportLog [KESTRAN_TEST_UNSET]/import\nLinkWithImportLog kill\n"}},
       ImportLogUse::kAll, "", "", "config:1: ImportLog: unknown variable KESTRAN_TEST_UNSET"},
      {"a log without a name", {{"config", "ImportLog \"\"\nLinkWithImportLog yes\n"}}, ImportLogUse::kAll, "", "",
       "config:1: ImportLog without a file name"},
      {"a log not known is no matter with no", {{"config", "ImportLog `x`\nLinkWithImportLog no\n"}},
       ImportLogUse::kAll, "", "", ""},
  };
  // A value inherited from the environment would let the variable expand, and the rows that expect
  // it to be unknown would fail.
  unsetenv("KESTRAN_TEST_UNSET");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ConfigFiles source;
    // The source only points at the row's map, which outlives it.
    source.memory = &c.files;
    FidoConfig config;
    std::string err;
    // Reading must succeed even in the rows with a bad word or log name, since those errors are
    // expected from plan_import_log. A failure here ends the whole test, not just the row.
    ASSERT_TRUE(read_fidoconfig(c.main, source, &config, &err)) << err;
    ImportLogPlan plan;
    EXPECT_EQ(plan_import_log(config, &plan, &err), c.error.empty());
    if (!c.error.empty()) {
      EXPECT_EQ(err, c.error);
      continue;
    }
    EXPECT_EQ(plan.use, c.use);
    EXPECT_EQ(plan.path, c.path);
    EXPECT_EQ(plan.warning, c.warning);
  }
}

// The log is deleted only while it is what it was when it was read: a tag
// that the tosser added meanwhile keeps it for the next run.
TEST(ImportLogDelete, OnlyAnUnchangedFileIsDeleted) {
  TempDir dir;
  const std::string log = dir / "import.log";
  // Taken again before each deletion below, so that every step compares against the file as it
  // stood just before the change under test.
  FileState read;

  ASSERT_TRUE(write_file(log, "A\n"));
  ASSERT_TRUE(take_file_state(log, &read));
  // The result is 1 for a deleted file, 0 for one that was changed or is already gone, and -1 when
  // the deletion itself fails.
  EXPECT_EQ(delete_unchanged_file(log, read), 1);
  EXPECT_FALSE(take_file_state(log, &read));
  // Checked right after the failed call, before another call can overwrite errno.
  EXPECT_EQ(errno, ENOENT);

  ASSERT_TRUE(write_file(log, "A\n"));
  ASSERT_TRUE(take_file_state(log, &read));
  // The file grows from 2 to 4 bytes, so the change shows even if both writes get the same time
  // stamp.
  ASSERT_TRUE(write_file(log, "A\nB\n"));
  EXPECT_EQ(delete_unchanged_file(log, read), 0);
  EXPECT_EQ(read_file(log), "A\nB\n");

  // Replaced by another file of the same size.
  ASSERT_TRUE(take_file_state(log, &read));
  ASSERT_TRUE(write_file(dir / "other", "C\nD\n"));
  // Both files exist until the rename, so they have different inode numbers although each holds 4
  // bytes.
  ASSERT_EQ(rename((dir / "other").c_str(), log.c_str()), 0);
  EXPECT_EQ(delete_unchanged_file(log, read), 0);
  EXPECT_EQ(read_file(log), "C\nD\n");

  ASSERT_TRUE(take_file_state(log, &read));
  ASSERT_EQ(unlink(log.c_str()), 0);
  // A log that has vanished counts as not deleted, not as a failure.
  EXPECT_EQ(delete_unchanged_file(log, read), 0);

  // A directory in its place cannot be deleted as a file.
  ASSERT_EQ(mkdir(log.c_str(), 0700), 0);
  // The state is that of the directory itself, so it matches and the deletion is really tried. A
  // state from before would differ and give 0 instead of -1.
  ASSERT_TRUE(take_file_state(log, &read));
  EXPECT_EQ(delete_unchanged_file(log, read), -1);
}

}  // namespace
