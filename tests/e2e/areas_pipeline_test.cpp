// The post-toss step of a sysop whose tosser keeps a Unix-style
// configuration: `sqtool areas CONFIG | kestran -A/dev/stdin -FLOG`,
// kestran reading an area list from a pipe, with and without a tag file,
// and the same step in one command, `kestran --fidoconfig`, with the
// tosser's import log.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>

#include <map>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"

namespace {


// A thread of three: message 2 answers 1, message 3 answers 2.
std::vector<AreaMessage> thread_of_three() {
  std::vector<AreaMessage> msgs(3);
  for (int m = 0; m < 3; ++m) {
    msgs[m].control = "\x01MSGID: 2:5020/1 0000000" + std::to_string(m + 1);
    if (m > 0) msgs[m].control += "\x01REPLY: 2:5020/1 0000000" + std::to_string(m);
    msgs[m].text = "Hello.\r";
  }
  return msgs;
}

// The links kestran gives thread_of_three().
std::vector<StoredLinks> linked_thread() {
  std::vector<StoredLinks> want(3);
  for (uint32_t m = 1; m <= 3; ++m) {
    want[m - 1].uid = m;
    want[m - 1].replyto = m - 1;
    if (m < 3) want[m - 1].replies[0] = m + 1;
  }
  return want;
}

// Every file of `dir` (not descending) with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  DIR* d = opendir(dir.c_str());
  if (!d) return files;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = read_file(dir + "/" + name);
  }
  closedir(d);
  return files;
}

class AreasPipeline : public testing::Test {
 protected:
  TempDir dir;
  // Writes one Squish area `name` in the directory holding thread_of_three(), over the one of an earlier step.
  void make(const std::string& name) {
    std::string err;
    ASSERT_TRUE(write_area(dir / name, thread_of_three(), &err, ExistingArea::kReplace)) << err;
  }
  // Checks that of the files that were `before`, exactly the data files of `linked` changed, and those only in
  // their link bytes, to the links of a linked thread; that every other file is as it was; and that the
  // directory holds the same files, but for the import log when `log_deleted`.
  void expect_linked(const std::map<std::string, std::string>& before, const std::vector<std::string>& linked,
                     bool log_deleted = false) {
    std::map<std::string, std::string> after = snapshot(dir.path);
    if (log_deleted) {
      EXPECT_EQ(after.count("import.log"), 0u);
      after["import.log"] = before.count("import.log") ? before.at("import.log") : "";
    }
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
      SCOPED_TRACE(name);
      ASSERT_TRUE(after.count(name));
      const std::string area = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
      bool is_linked = false;
      for (const std::string& l : linked) is_linked = is_linked || name == l + ".sqd";
      if (is_linked) {
        EXPECT_NE(after.at(name), bytes);
        EXPECT_EQ(diff_outside_links(bytes, after.at(name), read_file(dir / area + ".sqi")), "");
        EXPECT_EQ(read_links(dir / area), linked_thread());
      } else {
        EXPECT_TRUE(after.at(name) == bytes);
      }
    }
  }
};

// Seven areas, every one a real Squish area that kestran could link: two
// explicit Squish areas, one Squish by the defaults, one declared Jam (listed
// with its mark), one passthrough, one Squish with -nolink and one Squish in
// an included file. The import log names three of them; only the two listed
// areas that are to be linked change, and only in their link bytes.
TEST_F(AreasPipeline, LinksExactlyTheSquishAreasOnTheImportLog) {
  for (const char* name : {"squish1", "squish2", "defaultsq", "jamarea", "passarea", "nolink", "included"}) {
    make(name);
  }
  ASSERT_TRUE(write_file(dir / "config",
                         "# tosser configuration\n"
                         "set MSGBASE=" + dir.path + "\n"
                         "ImportLog [MSGBASE]/import.log\n"
                         "EchoArea SQUISH1 [MSGBASE]/squish1 -b Squish 2:5020/1\n"
                         "EchoArea SQUISH2 [MSGBASE]/squish2 -$m 500 -b squish 2:5020/1\n"
                         "EchoArea JAMAREA [MSGBASE]/jamarea -b Jam\n"
                         "EchoAreaDefaults -b Squish -p 30\n"
                         "EchoArea DEFAULTSQ [MSGBASE]/defaultsq 2:5020/2\n"
                         "EchoArea PASSAREA [MSGBASE]/passarea -pass\n"
                         "EchoArea NOLINK [MSGBASE]/nolink -nolink\n"
                         "EchoAreaDefaults OFF\n"
                         "include areas.cfg\n"));
  ASSERT_TRUE(write_file(dir / "areas.cfg", "EchoArea INCLUDED [MSGBASE]/included -b Squish\n"));
  ASSERT_TRUE(write_file(dir / "import.log", "SQUISH1\ndefaultsq\nNOLINK\n"));

  ProgramResult list = run_sqtool({"areas", dir / "config"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.err, "");
  EXPECT_EQ(list.out, "$" + dir / "squish1" + " SQUISH1\n$" + dir / "squish2" + " SQUISH2\n!" + dir / "jamarea" +
                          " JAMAREA\n$" + dir / "defaultsq" + " DEFAULTSQ\n$" + dir / "included" + " INCLUDED\n");

  const std::map<std::string, std::string> before = snapshot(dir.path);
  PipelineResult r = run_pipeline(SQTOOL_BIN, {"areas", dir / "config"}, KESTRAN_BIN,
                                  {"-A/dev/stdin", "-F" + dir / "import.log"});
  EXPECT_EQ(r.first.status, 0);
  EXPECT_EQ(r.first.err, "");
  EXPECT_EQ(r.second.status, 0);
  EXPECT_EQ(r.second.err, "");
  EXPECT_EQ(without_summary(r.second.out, 6, 6),
            kBanner + pass_output(dir / "squish1", "Link", 3, 3) + pass_output(dir / "defaultsq", "Link", 3, 3));

  const std::map<std::string, std::string> after = snapshot(dir.path);
  ASSERT_EQ(before.size(), after.size());
  for (const auto& [name, bytes] : before) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(after.count(name));
    if (name == "squish1.sqd" || name == "defaultsq.sqd") {
      EXPECT_NE(after.at(name), bytes);
      const std::string area = dir / name.substr(0, name.size() - 4);
      EXPECT_EQ(diff_outside_links(bytes, after.at(name), read_file(area + ".sqi")), "");
      EXPECT_EQ(read_links(area), linked_thread());
    } else {
      EXPECT_TRUE(after.at(name) == bytes);
    }
  }
}

// An area list from a pipe reads like one from a file, alone and filtered by
// a tag file.
TEST_F(AreasPipeline, AreaListFromAPipeWithAndWithoutTagFile) {
  make("one");
  make("two");
  ASSERT_TRUE(write_file(dir / "areas.bbs", "$" + dir / "one" + " ONE\n" + dir / "none NONE\n$" + dir / "two" +
                                                " TWO 2:5020/1\n"));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "two\n"));
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int messages, updated;  // the summary's totals
  };
  const Case cases[] = {
      {{"-A/dev/stdin"}, kBanner + pass_output(dir / "one", "Link", 3, 3) + pass_output(dir / "two", "Link", 3, 3),
       6, 6},
      {{"-A/dev/stdin", "-F" + dir / "echotoss.log", "-D"},
       kBanner + "{two}\n<ONE>\n<TWO>\n" + pass_output(dir / "two", "Link", 0, 3), 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    PipelineResult r = run_pipeline("/bin/cat", {dir / "areas.bbs"}, KESTRAN_BIN, c.args);
    EXPECT_EQ(r.first.status, 0);
    EXPECT_EQ(r.second.status, 0);
    EXPECT_EQ(r.second.err, "");
    EXPECT_EQ(without_summary(r.second.out, c.messages, c.updated), c.out);
  }
  EXPECT_EQ(read_links(dir / "one"), linked_thread());
  EXPECT_EQ(read_links(dir / "two"), linked_thread());
}

// The node of the first test in one command: kestran reads the tosser
// configuration itself and takes its import log with LinkWithImportLog. The
// areas are those that sqtool lists (the JAM area is not on the log), in
// file order; with kill the log is deleted after a run without an ERROR
// line.
class FidoconfigRun : public AreasPipeline {
 protected:
  void SetUp() override {
    make_areas();
    ASSERT_TRUE(write_file(dir / "areas.cfg", "EchoArea INCLUDED [MSGBASE]/included -b Squish\n"));
    unsetenv("FIDOCONFIG");
  }
  // Writes the node's areas afresh, unlinked.
  void make_areas() {
    for (const char* name : {"squish1", "squish2", "defaultsq", "jamarea", "passarea", "nolink", "included"}) {
      make(name);
    }
  }
  void TearDown() override { unsetenv("FIDOCONFIG"); }
  // The configuration, with `settings` (ImportLog, LinkWithImportLog) after the set line.
  void write_config(const std::string& settings) {
    ASSERT_TRUE(write_file(dir / "config",
                           "# tosser configuration\n"
                           "set MSGBASE=" + dir.path + "\n" + settings +
                           "EchoArea SQUISH1 [MSGBASE]/squish1 -b Squish 2:5020/1\n"
                           "EchoArea SQUISH2 [MSGBASE]/squish2 -$m 500 -b squish 2:5020/1\n"
                           "EchoArea JAMAREA [MSGBASE]/jamarea -b Jam\n"
                           "EchoAreaDefaults -b Squish -p 30\n"
                           "EchoArea DEFAULTSQ [MSGBASE]/defaultsq 2:5020/2\n"
                           "EchoArea PASSAREA [MSGBASE]/passarea -pass\n"
                           "EchoArea NOLINK [MSGBASE]/nolink -nolink\n"
                           "EchoArea MISSING [MSGBASE]/nodir/missing\n"
                           "EchoAreaDefaults OFF\n"
                           "include areas.cfg\n"));
  }
  std::string log_settings(const char* mode) {
    return "ImportLog [MSGBASE]/import.log\nLinkWithImportLog " + std::string(mode) + "\n";
  }
};

TEST_F(FidoconfigRun, KillLinksTheAreasOnTheImportLogAndDeletesIt) {
  write_config(log_settings("kill"));
  ASSERT_TRUE(write_file(dir / "import.log", "SQUISH1\ndefaultsq\nNOLINK\nPASSAREA\n"));
  const std::map<std::string, std::string> before = snapshot(dir.path);
  ProgramResult r = run_kestran({"--fidoconfig=" + dir / "config"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(without_summary(r.out, 6, 6),
            kBanner + pass_output(dir / "squish1", "Link", 3, 3) + pass_output(dir / "defaultsq", "Link", 3, 3));
  expect_linked(before, {"squish1", "defaultsq"}, true);
}

// yes keeps the log; an area on the log whose directory is missing (a
// typo) gives its ERROR line, the cause with the tag, and status 2, and kill
// then keeps the log too.
TEST_F(FidoconfigRun, AnAreaErrorGivesStatus2AndKeepsTheLog) {
  const std::string missing = dir / "nodir/missing";
  const std::string error = "\nERROR: (" + missing + ") MSGAPI open area failure.\n  MISSING: No directory holds " +
                            missing + ": the path is wrong or the directory is gone.\n";
  struct Case {
    const char* mode;
    std::string log;
    int status;
    std::vector<std::string> linked;
    std::string err;
  };
  const Case cases[] = {
      {"yes", "included\n", 0, {"included"}, ""},
      {"kill", "MISSING\nSQUISH2\n", 2, {"squish2"}, error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    make_areas();
    write_config(log_settings(c.mode));
    ASSERT_TRUE(write_file(dir / "import.log", c.log));
    const std::map<std::string, std::string> before = snapshot(dir.path);
    ProgramResult r = run_kestran({"--fidoconfig=" + dir / "config"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(without_summary(r.out, 3, 3), kBanner + pass_output(dir / c.linked[0], "Link", 3, 3));
    expect_linked(before, c.linked);
    EXPECT_EQ(read_file(dir / "import.log"), c.log);
  }
}

// No import log after a toss without echomail: nothing to link, nothing to
// say, status 0. A configuration that cannot be read whole: one ERROR line
// naming the file and line, nothing linked, status 1, the log kept.
TEST_F(FidoconfigRun, NoImportLogAndAConfigurationThatCannotBeRead) {
  struct Case {
    const char* what;
    std::string settings;
    bool log;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {"no import log", log_settings("kill"), false, 0, ""},
      {"an include loop", log_settings("kill") + "include config\n", true, 1,
       "\nERROR: " + dir / "config" + ":5: include loop: " + dir / "config" + " is already being read.\n"},
      {"an unknown variable in an include", log_settings("kill") + "include [KESTRAN_TEST_UNSET]/more.cfg\n", true, 1,
       "\nERROR: " + dir / "config" + ":5: unknown variable KESTRAN_TEST_UNSET in include.\n"},
      {"a LinkWithImportLog that cannot be used", "LinkWithImportLog yes please\n", true, 1,
       "\nERROR: " + dir / "config" + ":3: LinkWithImportLog yes please: not yes, no or kill.\n"},
  };
  unsetenv("KESTRAN_TEST_UNSET");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_config(c.settings);
    unlink((dir / "import.log").c_str());
    if (c.log) {
      ASSERT_TRUE(write_file(dir / "import.log", "SQUISH1\n"));
    }
    const std::map<std::string, std::string> before = snapshot(dir.path);
    ProgramResult r = run_kestran({"--fidoconfig=" + dir / "config"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, c.err);
    expect_linked(before, {});
  }
}

// The configuration that FIDOCONFIG names, -F in place of the import log
// (neither deleted), -D and -C as with -S and -A; without LinkWithImportLog
// every listed area, warnings for the lines left out.
TEST_F(FidoconfigRun, FidoconfigTagFileShowTagsAndClear) {
  write_config(log_settings("kill") + "EchoArea BLANK \"[MSGBASE]/a b\" -b Squish\n");
  ASSERT_TRUE(write_file(dir / "import.log", "SQUISH2\n"));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "squish1\nINCLUDED\n"));
  setenv("FIDOCONFIG", (dir / "config").c_str(), 1);
  const std::string blank = "\nWARNING: " + dir / "config" + ":5: EchoArea BLANK: left out: white space in the path.\n";
  const std::map<std::string, std::string> before = snapshot(dir.path);
  ProgramResult r = run_kestran({"-D", "--fidoconfig", "-F" + dir / "echotoss.log"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, blank);
  EXPECT_EQ(without_summary(r.out, 6, 6), kBanner + "{squish1}\n{INCLUDED}\n<SQUISH1>\n" +
                                              pass_output(dir / "squish1", "Link", 3, 3) +
                                              "<SQUISH2>\n<JAMAREA>\n<DEFAULTSQ>\n<MISSING>\n<INCLUDED>\n" +
                                              pass_output(dir / "included", "Link", 3, 3));
  expect_linked(before, {"squish1", "included"});

  // -C on the same two areas takes the links out again.
  r = run_kestran({"--fidoconfig", "-F" + dir / "echotoss.log", "-C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, blank);
  EXPECT_EQ(without_summary(r.out, 6, 6),
            kBanner + pass_output(dir / "squish1", "Clear", 3, 3) + pass_output(dir / "included", "Clear", 3, 3));
  EXPECT_EQ(snapshot(dir.path), before);
}

}  // namespace
