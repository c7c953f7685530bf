// The files of an import log that a run goes by: renamed aside with kill,
// read in order with what earlier runs left, and after the run deleted,
// given back to the log, or left for the next run.
#include "areas/import_log_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;  // name in the directory -> content

class ImportLogFilesTest : public AreaSelectionTest {
 protected:
  TempDir dir;
  ImportLogPlan plan;
  std::vector<ImportLogFile> files;
  std::string err;
  void SetUp() override {
    AreaSelectionTest::SetUp();
    plan.use = ImportLogUse::kListedThenDelete;
    plan.path = dir / "import.log";
    plan.line = "config:3";
  }
  void TearDown() override {
    finish_import_log(plan, files, ImportLogEnd::kLeft);
    AreaSelectionTest::TearDown();
  }
  // The name of the N-th file that this process renames aside.
  std::string aside(int n) const {
    return "import.log" + std::string(kAsideMark) + std::to_string(getpid()) + "-" + std::to_string(n);
  }
  // Every file of the directory with its content.
  Files listing() const {
    Files found;
    DIR* d = opendir(dir.path.c_str());
    while (const struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") found[name] = read_file(dir / name);
    }
    closedir(d);
    return found;
  }
  // Opens the import log (renamed aside with `move`) and reads its tags, echoed. Returns them.
  std::vector<std::string> open_and_read(bool move, std::string* out = nullptr) {
    EXPECT_EQ(open_import_log(plan, move, &files, &err), ImportLogStep::kDone) << err;
    char* list = nullptr;
    show_tags = 1;
    capture_begin();
    EXPECT_EQ(read_import_log(plan, files, &list, &err), ImportLogStep::kDone) << err;
    const Captured printed = capture_end();
    show_tags = 0;
    if (out) *out = printed.out;
    EXPECT_NE(list, nullptr);
    std::vector<std::string> tags = list ? tags_of(list) : std::vector<std::string>{};
    std::free(list);
    return tags;
  }
  // Ends the run with `end`. Returns standard error.
  std::string finish(ImportLogEnd end) {
    capture_begin();
    finish_import_log(plan, files, end);
    return capture_end().err;
  }
};

// With kill the files that earlier runs left beside the log are taken over
// under names of this run, in the order of their names, then the log; their
// tags are read in that order, and after a run that linked them all they
// are gone. A file of another log, or one whose name only begins alike, is
// no part of it.
TEST_F(ImportLogFilesTest, KillMovesEveryFileAsideReadsThemInOrderAndDeletesThem) {
  ASSERT_TRUE(write_file(dir / "import.log.kestran-900-2", "OLD2"));
  ASSERT_TRUE(write_file(dir / "import.log.kestran-17-1", "OLD1\n"));
  ASSERT_TRUE(write_file(plan.path, "NEW\nnew\n"));
  ASSERT_TRUE(write_file(dir / "other.log.kestran-1-1", "OTHER\n"));
  ASSERT_TRUE(write_file(dir / "import.log.old", "ROTATED\n"));
  std::string out;
  EXPECT_EQ(open_and_read(true, &out), (std::vector<std::string>{"OLD1", "OLD2", "NEW", "new"}));
  EXPECT_EQ(out, "{OLD1}\n{OLD2}\n{NEW}\n{new}\n");
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].input.path, dir / aside(int(i) + 1));
    EXPECT_TRUE(files[i].aside);
  }
  EXPECT_EQ(listing(), (Files{{aside(1), "OLD1\n"}, {aside(2), "OLD2"}, {aside(3), "NEW\nnew\n"},
                              {"other.log.kestran-1-1", "OTHER\n"}, {"import.log.old", "ROTATED\n"}}));
  EXPECT_EQ(finish(ImportLogEnd::kLinked), "");
  EXPECT_EQ(listing(), (Files{{"other.log.kestran-1-1", "OTHER\n"}, {"import.log.old", "ROTATED\n"}}));
}

// Without kill, and in a dry run, the same files are read where they are,
// and nothing is renamed or deleted whatever the run did.
TEST_F(ImportLogFilesTest, WithoutMovingAsideNoFileIsTouched) {
  ASSERT_TRUE(write_file(dir / "import.log.kestran-17-1", "OLD1\n"));
  ASSERT_TRUE(write_file(plan.path, "NEW\n"));
  const Files before = listing();
  for (const ImportLogEnd end : {ImportLogEnd::kLinked, ImportLogEnd::kKept, ImportLogEnd::kLeft}) {
    EXPECT_EQ(open_and_read(false), (std::vector<std::string>{"OLD1", "NEW"}));
    for (const ImportLogFile& f : files) EXPECT_FALSE(f.aside);
    EXPECT_EQ(finish(end), "");
    EXPECT_EQ(listing(), before);
  }
}

// A run that went wrong gives the files back: the first becomes the log
// again when there is none, the others are added to its end (a line feed
// after one that lacks it), and so they are when a tosser made a new log
// meanwhile. A stopped run leaves them aside, for the next run.
TEST_F(ImportLogFilesTest, KeptFilesGoBackToTheLogAndAStopLeavesThem) {
  struct Case {
    const char* what;
    ImportLogEnd end;
    const char* tossed_meanwhile;  // a new log written during the run, or null
    Files after;
  };
  const Case cases[] = {
      {"kept, no new log", ImportLogEnd::kKept, nullptr, {{"import.log", "OLD1\nOLD2\nNEW\n"}}},
      {"kept, a new log", ImportLogEnd::kKept, "LATER\n", {{"import.log", "LATER\nOLD1\nOLD2\nNEW\n"}}},
      {"left, no new log", ImportLogEnd::kLeft, nullptr, {{"A1", "OLD1\n"}, {"A2", "OLD2"}, {"A3", "NEW\n"}}},
      {"left, a new log", ImportLogEnd::kLeft, "LATER\n",
       {{"A1", "OLD1\n"}, {"A2", "OLD2"}, {"A3", "NEW\n"}, {"import.log", "LATER\n"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : listing()) unlink((dir / name).c_str());
    ASSERT_TRUE(write_file(dir / "import.log.kestran-17-1", "OLD1\n"));
    ASSERT_TRUE(write_file(dir / "import.log.kestran-17-2", "OLD2"));
    ASSERT_TRUE(write_file(plan.path, "NEW\n"));
    EXPECT_EQ(open_and_read(true).size(), 3u);
    const Files aside_names = {{"A1", aside(1)}, {"A2", aside(2)}, {"A3", aside(3)}};
    if (c.tossed_meanwhile) {
      ASSERT_TRUE(write_file(plan.path, c.tossed_meanwhile));
    }
    EXPECT_EQ(finish(c.end), "");
    Files want;
    for (const auto& [name, content] : c.after) {
      want[aside_names.count(name) ? aside_names.at(name) : name] = content;
    }
    EXPECT_EQ(listing(), want);
  }
}

// A tosser that still has the log open at the end of the run may write on
// into the renamed file: it is never deleted, but given back as the log,
// where what the tosser writes next arrives, with a warning.
TEST_F(ImportLogFilesTest, AFileHeldOpenForWritingIsGivenBack) {
  ASSERT_TRUE(write_file(plan.path, "NEW\n"));
  const int tosser = open(plan.path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(tosser, 0);
  EXPECT_EQ(open_and_read(true), (std::vector<std::string>{"NEW"}));
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(file_writers(files[0].input.fd), FileWriters::kSome);
  EXPECT_EQ(finish(ImportLogEnd::kLinked),
            "\nWARNING: " + plan.path + " kept: another program holds it open for writing.\n");
  ASSERT_EQ(write(tosser, "MORE\n", 5), 5);
  close(tosser);
  EXPECT_EQ(listing(), (Files{{"import.log", "NEW\nMORE\n"}}));
}

// A renamed file that changed after it was read (a tosser that opened the
// log before the rename wrote to it later) is given back; one that did not
// is deleted.
TEST_F(ImportLogFilesTest, AFileThatChangedSinceItWasReadIsGivenBack) {
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "changed" : "unchanged");
    ASSERT_TRUE(write_file(plan.path, "NEW\n"));
    EXPECT_EQ(open_and_read(true), (std::vector<std::string>{"NEW"}));
    ASSERT_EQ(files.size(), 1u);
    if (changed) {
      const int late = open(files[0].input.path.c_str(), O_WRONLY | O_APPEND);
      ASSERT_EQ(write(late, "LATE\n", 5), 5);
      close(late);
    }
    EXPECT_EQ(finish(ImportLogEnd::kLinked), "");
    const Files after = changed ? Files{{"import.log", "NEW\nLATE\n"}} : Files{};
    EXPECT_EQ(listing(), after);
    unlink(plan.path.c_str());
  }
}

// Two runs at once: the second takes over what the first renamed aside, as
// it takes over any file left beside the log, and each reads the tags; the
// first finds its file gone at the end and says nothing of it.
TEST_F(ImportLogFilesTest, ASecondRunTakesOverTheFilesOfTheFirst) {
  ASSERT_TRUE(write_file(plan.path, "NEW\n"));
  ASSERT_EQ(open_import_log(plan, true, &files, &err), ImportLogStep::kDone);
  ASSERT_TRUE(write_file(plan.path, "LATER\n"));
  std::vector<ImportLogFile> second;
  ASSERT_EQ(open_import_log(plan, true, &second, &err), ImportLogStep::kDone);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].input.path, dir / aside(2));
  EXPECT_EQ(second[1].input.path, dir / aside(1));  // the first free name
  EXPECT_EQ(listing(), (Files{{aside(1), "LATER\n"}, {aside(2), "NEW\n"}}));
  char* first_tags = nullptr;
  char* second_tags = nullptr;
  ASSERT_EQ(read_import_log(plan, files, &first_tags, &err), ImportLogStep::kDone);
  ASSERT_EQ(read_import_log(plan, second, &second_tags, &err), ImportLogStep::kDone);
  EXPECT_EQ(tags_of(first_tags), (std::vector<std::string>{"NEW"}));
  EXPECT_EQ(tags_of(second_tags), (std::vector<std::string>{"NEW", "LATER"}));
  std::free(first_tags);
  std::free(second_tags);
  EXPECT_EQ(finish(ImportLogEnd::kLinked), "");
  capture_begin();
  finish_import_log(plan, second, ImportLogEnd::kLinked);
  EXPECT_EQ(capture_end().err, "");
  EXPECT_EQ(listing(), Files{});
}

// A file of the log that is no regular file, or larger than the limit, is
// refused before it is moved, with the configuration line that names the
// log; no file is left open. No log and no file beside it: no tags.
TEST_F(ImportLogFilesTest, WhatIsRefusedAndWhatIsNone) {
  std::vector<std::string> tags = open_and_read(true);
  EXPECT_TRUE(tags.empty());
  EXPECT_TRUE(files.empty());

  const int fds = open_fd_count();
  ASSERT_EQ(mkfifo(plan.path.c_str(), 0600), 0);
  EXPECT_EQ(open_import_log(plan, true, &files, &err), ImportLogStep::kRefused);
  EXPECT_EQ(err, "config:3: cannot read ImportLog " + plan.path + ": not a regular file");
  unlink(plan.path.c_str());
  const std::string big = dir / "import.log.kestran-5-1";
  ASSERT_TRUE(write_file(big, ""));
  ASSERT_EQ(truncate(big.c_str(), off_t(kInputFileMax + 1)), 0);
  EXPECT_EQ(open_import_log(plan, false, &files, &err), ImportLogStep::kRefused);
  EXPECT_EQ(err, "config:3: cannot read ImportLog " + big + ": larger than 64 MiB");
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(open_fd_count(), fds);
  EXPECT_EQ(access(big.c_str(), F_OK), 0);
}

}  // namespace
