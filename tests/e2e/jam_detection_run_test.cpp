// Which format a path names, in every form a sysop names areas in: the
// path itself, a Squish configuration's EchoArea line, an AREAS.BBS line
// with ! or $, and a tosser configuration's -b Jam area. The files decide:
// PATH.jhr (or PATH.JHR) makes a JAM area, whatever the line says; a path
// with the files of both formats is refused with one ERROR line and
// neither area is touched.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "support/e2e_checks.h"
#include "support/jam_area_checks.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "tools/area_writer.h"
#include "tools/jam_writer.h"

namespace {

// The ways of naming the area at PATH to kestran.
struct Form {
  const char* name;
  const char* file;  // the file written and named, with @ for PATH; none for the path itself
  const char* option;
  int error_status;  // exit status after an ERROR line for the area
};

const Form kForms[] = {
    {"path", nullptr, nullptr, 0},
    {"squish configuration", "EchoArea JAMECHO @ -$ 2:5020/1\n", "-S", 0},
    {"AREAS.BBS ! line", "Sysop's areas\n!@ JAMECHO\n", "-A", 0},
    {"AREAS.BBS $ line", "Sysop's areas\n$@ JAMECHO 2:5020/1\n", "-A", 0},
    {"tosser configuration", "EchoArea JAMECHO @ -b Jam\n", "--fidoconfig=", 2},
};

// Which files stand at PATH, and what kestran does with them.
struct DetectCase {
  const char* name;
  const char* jam_exts;     // extensions of the JAM files written (jhr, jdt, jdx in this order), "" for none
  const char* squish_exts;  // extensions of the Squish files (sqd, sqi), "" for none
  std::string error;        // the ERROR line for PATH (@), or "" when the area is linked
  std::string cause = "";   // the line after it, without its two spaces and the tag of a configured area
};

void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

const std::string kBoth = "\nERROR: (@) Both a Squish and a JAM area have this path, area not linked.\n";
const std::string kOpenFailure = "\nERROR: (@) MSGAPI open area failure.\n";

const DetectCase kCases[] = {
    {"JamArea", "jhr jdt jdx", "", ""},
    {"UpperCaseJamArea", "JHR JDT JDX", "", ""},
    {"BothFormats", "jhr jdt jdx", "sqd sqi", kBoth},
    {"BothWithUpperCaseSquish", "jhr jdt jdx", "SQD SQI", kBoth},
    {"BothWithUpperCaseJam", "JHR JDT JDX", "sqd sqi", kBoth},
    // The pair is never mixed: PATH.jhr is read with PATH.jdx only.
    {"MixedCasePair", "jhr jdt JDX", "", kOpenFailure, "@.jdx: No such file or directory"},
    // Under --fidoconfig an area without files is one that nothing was tossed into yet: empty.
    {"Neither", "", "", kOpenFailure, "No Squish or JAM files exist at @."},
};

std::string with_path(std::string text, const std::string& path) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = s.find(' ', at);
    out.push_back(s.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? s.size() : end + 1;
  }
  return out;
}

// Every file of `dir` by name, with its bytes.
std::map<std::string, std::string> snapshot(const TempDir& dir, const std::vector<std::string>& names) {
  std::map<std::string, std::string> files;
  for (const std::string& n : names) files[n] = read_file(dir / n);
  return files;
}

class JamDetection : public testing::TestWithParam<DetectCase> {
 protected:
  TempDir dir;
  std::string area = dir / "echo";
  std::vector<std::string> names;  // the area files written, by name within dir

  // Writes the case's files at PATH afresh: a JAM thread of two messages,
  // a Squish one of two, under the extensions asked for.
  void make(const DetectCase& c) {
    for (const std::string& n : names) remove((dir / n).c_str());
    names.clear();
    std::string err;
    const std::vector<std::string> jam = words(c.jam_exts), squish = words(c.squish_exts);
    if (!jam.empty()) {
      const std::vector<JamAreaMessage> msgs = {jam_message("Anna", "Hello", "2:5020/1 00000001", ""),
                                                jam_message("Boris", "Re: Hello", "2:5020/2 00000002", "2:5020/1 00000001")};
      ASSERT_TRUE(write_jam_area(dir / "jam", msgs, JamAreaSettings{}, &err)) << err;
      const char* written[] = {"jhr", "jdt", "jdx"};
      for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(rename((dir / "jam." + written[i]).c_str(), (area + "." + jam[i]).c_str()), 0);
        names.push_back("echo." + jam[i]);
      }
      // The readers' file plays no part in telling the format.
      ASSERT_EQ(remove((dir / "jam.jlr").c_str()), 0);
    }
    if (!squish.empty()) {
      AreaMessage a, b;
      a.control = "\x01MSGID:" + test_msgid(1);
      b.control = "\x01MSGID:" + test_msgid(2) + "\x01REPLY:" + test_msgid(1);
      ASSERT_TRUE(write_area(dir / "sq", {a, b}, &err)) << err;
      ASSERT_EQ(rename((dir / "sq.sqd").c_str(), (area + "." + squish[0]).c_str()), 0);
      ASSERT_EQ(rename((dir / "sq.sqi").c_str(), (area + "." + squish[1]).c_str()), 0);
      names.push_back("echo." + squish[0]);
      names.push_back("echo." + squish[1]);
    }
  }
  ProgramResult run(const Form& f) {
    if (!f.file) return run_kestran({area});
    write_file(dir / "areas", with_path(f.file, area));
    return run_kestran({f.option + dir / "areas"});
  }
};

TEST_P(JamDetection, TheFilesDecideInEveryForm) {
  const DetectCase& c = GetParam();
  for (const Form& f : kForms) {
    SCOPED_TRACE(f.name);
    make(c);
    const std::map<std::string, std::string> before = snapshot(dir, names);
    const ProgramResult r = run(f);
    const bool empty = f.error_status == 2 && c.jam_exts[0] == '\0' && c.squish_exts[0] == '\0';
    std::string err = c.error;
    if (!c.cause.empty()) err += "  " + std::string(f.file ? "JAMECHO: " : "") + c.cause + "\n";
    EXPECT_EQ(r.err, empty ? "" : with_path(err, area));
    const std::map<std::string, std::string> after = snapshot(dir, names);
    if (empty) {
      EXPECT_EQ(r.out, kBanner + empty_line(area));
      EXPECT_EQ(r.status, 0);
      continue;
    }
    if (!c.error.empty()) {
      EXPECT_EQ(r.out, kBanner);
      EXPECT_EQ(r.status, f.error_status);
      EXPECT_TRUE(after == before) << "an area file changed";
      continue;
    }
    EXPECT_EQ(without_summary(r.out, 2, 2), kBanner + pass_output(area, "Link", 2, 2));
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> ext = words(c.jam_exts);
    const std::string jhr = "echo." + ext[0], jdt = "echo." + ext[1], jdx = "echo." + ext[2];
    EXPECT_EQ(jam_links_text(after.at(jhr), after.at(jdx)), "0/2/0 1/0/0");
    EXPECT_EQ(diff_outside_live_jam_links(before.at(jhr), after.at(jhr), before.at(jdx)), "");
    EXPECT_EQ(jam_mod_counter(after.at(jhr)), jam_mod_counter(before.at(jhr)) + 1);
    EXPECT_TRUE(after.at(jdx) == before.at(jdx) && after.at(jdt) == before.at(jdt));
    for (const char* other : {"echo.jhr", "echo.jdx", "echo.jdt", "echo.JHR", "echo.JDX", "echo.JDT", "echo.sqd",
                              "echo.sqi"}) {
      if (!after.count(other)) {
        EXPECT_NE(access((dir / other).c_str(), F_OK), 0) << other << " was made";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, JamDetection, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DetectCase>& p) { return std::string(p.param.name); });

// AREAS.BBS ! lines take part in tag selection and the -D echo like $
// lines: of a JAM, a Squish and a second JAM area only the one on the tag
// file is linked.
TEST(JamAreasBbs, TagFileSelectsAJamAreaAndShowTagsEchoesEveryLine) {
  TempDir dir;
  std::string err;
  const std::vector<JamAreaMessage> msgs = {jam_message("Anna", "Hello", "2:5020/1 00000001", ""),
                                            jam_message("Boris", "Re: Hello", "2:5020/2 00000002", "2:5020/1 00000001")};
  for (const char* name : {"jam1", "jam2"}) {
    ASSERT_TRUE(write_jam_area(dir / name, msgs, JamAreaSettings{}, &err)) << err;
  }
  AreaMessage a, b;
  a.control = "\x01MSGID:" + test_msgid(1);
  b.control = "\x01MSGID:" + test_msgid(2) + "\x01REPLY:" + test_msgid(1);
  ASSERT_TRUE(write_area(dir / "squish", {a, b}, &err)) << err;
  ASSERT_TRUE(write_file(dir / "areas.bbs", "Sysop's areas\n!" + dir / "jam1" + " JAMONE\n$" + dir / "squish" +
                                                " SQUISH\n!" + dir / "jam2" + " JAMTWO 2:5020/1\n"));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "JAMTWO\n"));
  const std::string jam1 = read_file(dir / "jam1.jhr"), sqd = read_file(dir / "squish.sqd");
  const std::string jam2 = read_file(dir / "jam2.jhr");

  const ProgramResult r = run_kestran({"-A" + dir / "areas.bbs", "-F" + dir / "echotoss.log", "-D"});
  EXPECT_EQ(without_summary(r.out, 2, 2),
            kBanner + "{JAMTWO}\n<JAMONE>\n<SQUISH>\n<JAMTWO>\n" + pass_output(dir / "jam2", "Link", 2, 2));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(read_file(dir / "jam1.jhr") == jam1);
  EXPECT_TRUE(read_file(dir / "squish.sqd") == sqd);
  EXPECT_EQ(jam_links_text(read_file(dir / "jam2.jhr"), read_file(dir / "jam2.jdx")), "0/2/0 1/0/0");
  EXPECT_EQ(diff_outside_live_jam_links(jam2, read_file(dir / "jam2.jhr"), read_file(dir / "jam2.jdx")), "");
}

}  // namespace
