// Why an area failed, with the real binary: each failure that costs a whole
// area is followed by a line of its own that says why (two spaces, the tag
// of a configured area, the cause), and an area past one of the layer's
// limits names the limit and the figure found. Under --fidoconfig an area
// without files yet is an empty one, and an area that cannot be written is
// an ERROR (status 2).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "kestran_process.h"
#include "support/e2e_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"
#include "tools/jam_writer.h"

namespace {

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

// A JAM area of `n` messages numbered from 1, each answering the one before.
void make_jam(const std::string& path, uint32_t n) {
  std::vector<JamAreaMessage> msgs;
  for (uint32_t i = 1; i <= n; ++i) {
    msgs.push_back(jam_message("Sysop", "About " + std::to_string(i), "2:5020/1 " + std::to_string(i),
                               i > 1 ? "2:5020/1 " + std::to_string(i - 1) : ""));
  }
  std::string err;
  ASSERT_TRUE(write_jam_area(path, msgs, JamAreaSettings{}, &err)) << err;
}

// A Squish area of two messages, the second answering the first.
void make_squish(const std::string& path) {
  AreaMessage a, b;
  a.control = "\x01MSGID:" + test_msgid(1);
  b.control = "\x01MSGID:" + test_msgid(2) + "\x01REPLY:" + test_msgid(1);
  std::string err;
  ASSERT_TRUE(write_area(path, {a, b}, &err)) << err;
}

// Patches the little-endian word at `at` of the file at `path`.
void patch32(const std::string& path, std::size_t at, uint32_t v) {
  std::string bytes = read_file(path);
  put32(bytes, at, v);
  ASSERT_TRUE(write_file(path, bytes));
}

struct CauseCase {
  const char* name;
  std::function<void(const std::string& area)> make;  // writes (or leaves out) the area at the path
  std::string err;                                    // standard error, '@' for the area's path
};

void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

const std::string kOpenFailure = "\nERROR: (@) MSGAPI open area failure.\n";

std::vector<CauseCase> cause_cases() {
  return {
      {"NoFiles", [](const std::string&) {}, kOpenFailure + "  No Squish or JAM files exist at @.\n"},
      {"NoDirectory", nullptr,
       kOpenFailure + "  No directory holds @: the path is wrong or the directory is gone.\n"},
      {"NotARegularFile", [](const std::string& a) { ASSERT_EQ(mkfifo((a + ".sqd").c_str(), 0644), 0); },
       kOpenFailure + "  @.sqd is not a regular file.\n"},
      {"ADirectory", [](const std::string& a) { ASSERT_EQ(mkdir((a + ".jhr").c_str(), 0755), 0); },
       kOpenFailure + "  @.jhr: Is a directory\n"},
      {"JamBaseNumberZero",
       [](const std::string& a) {
         make_jam(a, 3);
         patch32(a + ".jhr", 20, 0);
       },
       kOpenFailure + "  @.jhr: base_msg_num is 0; message numbers start at 1.\n"},
      // A writer overwrote base_msg_num: every header would look damaged.
      {"JamBaseNumberDisagreesWithTheHeaders",
       [](const std::string& a) {
         make_jam(a, 20);
         patch32(a + ".jhr", 20, 3735928559u);
       },
       kOpenFailure + "  @.jhr: base_msg_num is 3735928559, but its headers are numbered from 1.\n"},
      {"JamIndexOfMoreRecordsThanTheLimit",
       [](const std::string& a) {
         make_jam(a, 3);
         ASSERT_EQ(truncate((a + ".jdx").c_str(), 8 * 1000001), 0);
       },
       kOpenFailure + "  @.jdx holds 1000001 index records, more than the 1000000 an area may have.\n"},
      {"SquishAreaOfMoreMessagesThanTheLimit",
       [](const std::string& a) {
         make_squish(a);
         for (const std::size_t at : {4u, 8u, 20u}) patch32(a + ".sqd", at, 1000001);
       },
       kOpenFailure + "  @.sqd holds 1000001 messages, more than the 1000000 an area may have.\n"},
      {"JamHeaderOfMoreSubfieldBytesThanTheLimit",
       [](const std::string& a) {
         make_jam(a, 3);
         const std::string jdx = read_file(a + ".jdx");
         patch32(a + ".jhr", get32(jdx, 8 + 4) + 8, 70000);
       },
       "\nWARNING: (@) 1 of 3 messages could not be read (area damaged, or messages deleted during the run).\n"
       "  Not read: message 2.\n"
       "  1 of them has more than 65536 bytes of subfields, the most a header may have.\n"},
  };
}

class FailureCause : public testing::TestWithParam<CauseCase> {
 protected:
  TempDir dir;
};

// In the single-area form, and in a Squish configuration, where the line names the tag.
TEST_P(FailureCause, TheLineAfterTheFailureSaysWhy) {
  const CauseCase& c = GetParam();
  const std::string area = c.make ? dir / "echo" : dir / "gone/echo";
  if (c.make) c.make(area);
  const ProgramResult single = run_kestran({area});
  EXPECT_EQ(single.err, with_path(c.err, area));
  EXPECT_EQ(single.status, 0);
  ASSERT_TRUE(write_file(dir / "squish.cfg", "EchoArea MYECHO " + area + " -$\n"));
  const ProgramResult configured = run_kestran({"-S" + dir / "squish.cfg"});
  std::string tagged = with_path(c.err, area);
  for (std::size_t at = 0; (at = tagged.find("\n  ", at)) != std::string::npos; at += 3) {
    if (tagged.compare(at + 3, 10, "Not read: ") != 0 && tagged.compare(at + 3, 2, "1 ") != 0) {
      tagged.insert(at + 3, "MYECHO: ");
    }
  }
  EXPECT_EQ(configured.err, tagged);
  EXPECT_EQ(configured.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Areas, FailureCause, testing::ValuesIn(cause_cases()),
                         [](const testing::TestParamInfo<CauseCase>& p) { return std::string(p.param.name); });

class FidoconfigCause : public testing::Test {
 protected:
  TempDir dir;
  void configure(const std::string& areas, const char* mode = "kill") {
    ASSERT_TRUE(write_file(dir / "fido.cfg",
                           "ImportLog " + dir / "import.log" + "\nLinkWithImportLog " + mode + "\n" + areas));
  }
};

// An area that nothing was tossed into yet is empty, and under --quiet says
// nothing; the run is done, so kill deletes the import log.
TEST_F(FidoconfigCause, AnAreaWithoutFilesYetIsEmpty) {
  make_squish(dir / "general");
  configure("EchoArea GENERAL " + dir / "general" + " -b Squish\nEchoArea QUIET " + dir / "quiet" + " -b Jam\n");
  ASSERT_TRUE(write_file(dir / "import.log", "GENERAL\nQUIET\n"));
  const ProgramResult r = run_kestran({"--fidoconfig=" + dir / "fido.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(without_summary(r.out, 2, 1),
            kBanner + pass_output(dir / "general", "Link", 2, 2) + empty_line(dir / "quiet"));
  EXPECT_NE(access((dir / "import.log").c_str(), F_OK), 0) << "the import log was kept";

  ASSERT_TRUE(write_file(dir / "import.log", "GENERAL\nQUIET\n"));
  const ProgramResult quiet = run_kestran({"--fidoconfig=" + dir / "fido.cfg", "--quiet"});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// An area that the run may not write is trouble: an ERROR line, the cause
// with the tag, and status 2, so that cron tells the sysop; in the other
// forms it stays a warning.
TEST_F(FidoconfigCause, AnAreaThatCannotBeWrittenIsAnError) {
  make_squish(dir / "general");
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod((dir / "general.sqd").c_str(), 0444), 0);
  ASSERT_EQ(chmod((dir / "general.sqi").c_str(), 0444), 0);
  configure("EchoArea GENERAL " + dir / "general" + " -b Squish\n", "no");
  ProgramResult r;
  if (!run_kestran_unprivileged({"--fidoconfig=" + dir / "fido.cfg"}, &r)) {
    GTEST_SKIP() << "cannot run the binary as an unprivileged user";
  }
  const std::string area = dir / "general";
  EXPECT_EQ(r.err, "\nWARNING: (" + area + ") Open MSG failure. (1)\n"
                   "\nERROR: (" + area + ") Area cannot be written: 1 more updates given up.\n"
                   "  GENERAL: Permission denied\n");
  EXPECT_EQ(r.status, 2);
  ProgramResult single;
  ASSERT_TRUE(run_kestran_unprivileged({area}, &single));
  EXPECT_EQ(single.err, "\nWARNING: (" + area + ") Open MSG failure. (1)\n"
                        "\nWARNING: (" + area + ") Area cannot be written: 1 more updates given up.\n"
                        "  Permission denied\n");
  EXPECT_EQ(single.status, 0);
}

// A path whose directory does not exist is still an error: most likely a typo.
TEST_F(FidoconfigCause, AnAreaWithoutItsDirectoryIsAnError) {
  configure("EchoArea TYPO " + dir / "gnoe/general" + " -b Squish\n");
  ASSERT_TRUE(write_file(dir / "import.log", "TYPO\n"));
  const ProgramResult r = run_kestran({"--fidoconfig=" + dir / "fido.cfg", "--quiet"});
  const std::string area = dir / "gnoe/general";
  EXPECT_EQ(r.err, "\nERROR: (" + area + ") MSGAPI open area failure.\n  TYPO: No directory holds " + area +
                       ": the path is wrong or the directory is gone.\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(read_file(dir / "import.log"), "TYPO\n");
}

}  // namespace
