// What the writers put at an area's path, and what they keep there: the
// files of a new area, an existing area kept or replaced, an area of the
// other format always kept, and a file that appears during a write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "../../tools/area_output.h"
#include "../../tools/area_writer.h"
#include "../../tools/jam_writer.h"
#include "dir_files.h"
#include "support/temp_dir.h"

namespace {

using Files = std::map<std::string, std::string>;

const char kKept[] = " exists, nothing was written (--force replaces the area)";
const char kBoth[] = " exists, nothing was written (a path cannot hold both a Squish and a JAM area)";

// Writes a small area of `format` at `path` as the writers do for sqtool. Returns their result.
bool write_small(const std::string& path, OutputFormat format, ExistingArea existing, std::string* err) {
  if (format == OutputFormat::kSquish) return write_area(path, std::vector<AreaMessage>(2), err, existing);
  return write_jam_area(path, {jam_message("Anna", "Hello", "2:5020/1 00000001", "", "hi")}, JamAreaSettings{},
                        err, existing);
}

// The files of the same small area written where nothing stood.
Files fresh_files(OutputFormat format) {
  TempDir fresh;
  std::string err;
  EXPECT_TRUE(write_small(fresh / "area", format, ExistingArea::kKeep, &err)) << err;
  return dir_files(fresh.path);
}

TEST(AreaOutput, ANewAreaIsItsFilesAndNothingElse) {
  const Files squish = fresh_files(OutputFormat::kSquish);
  ASSERT_EQ(squish.size(), 2u);
  EXPECT_EQ(squish.at("area.sqd").size(), 256u + 2 * (28 + 238));
  EXPECT_EQ(squish.at("area.sqi").size(), 2u * 12);
  const Files jam = fresh_files(OutputFormat::kJam);
  ASSERT_EQ(jam.size(), 4u);
  EXPECT_EQ(jam.at("area.jhr").substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(jam.at("area.jdt"), "hi");
  EXPECT_EQ(jam.at("area.jdx").size(), 8u);
  EXPECT_EQ(jam.count("area.jlr"), 1u);
  EXPECT_EQ(jam.at("area.jlr"), "");
}

// One file stands at the path before a write: which one, what the write asks for, and whether it may go on.
TEST(AreaOutput, AFileAtThePathKeepsTheAreaUnlessReplaced) {
  struct Case {
    OutputFormat format;
    const char* existing;  // the file there, "area" + this
    ExistingArea asked;
    const char* error;     // kKept, kBoth, or nullptr when the write goes on
  };
  const OutputFormat kSq = OutputFormat::kSquish, kJam = OutputFormat::kJam;
  const ExistingArea kKeep = ExistingArea::kKeep, kReplace = ExistingArea::kReplace;
  const Case cases[] = {
      {kSq, ".sqd", kKeep, kKept},      {kSq, ".sqi", kKeep, kKept},       {kSq, ".sql", kKeep, kKept},
      {kSq, ".SQD", kKeep, kKept},      {kSq, ".SQI", kKeep, kKept},       {kSq, ".SQL", kKeep, kKept},
      {kSq, ".jhr", kKeep, kBoth},      {kSq, ".jdt", kReplace, kBoth},    {kSq, ".jdx", kKeep, kBoth},
      {kSq, ".jlr", kReplace, kBoth},   {kSq, ".JHR", kReplace, kBoth},    {kSq, ".JLR", kKeep, kBoth},
      {kJam, ".jhr", kKeep, kKept},     {kJam, ".jdt", kKeep, kKept},      {kJam, ".jdx", kKeep, kKept},
      {kJam, ".jlr", kKeep, kKept},     {kJam, ".JHR", kKeep, kKept},      {kJam, ".JDT", kKeep, kKept},
      {kJam, ".sqd", kReplace, kBoth},  {kJam, ".sqi", kKeep, kBoth},      {kJam, ".sql", kReplace, kBoth},
      {kJam, ".SQD", kKeep, kBoth},     {kJam, ".SQI", kReplace, kBoth},
      // Replaced: the files that the writer writes; any other file of the area stays as it is.
      {kSq, ".sqd", kReplace, nullptr}, {kSq, ".sqi", kReplace, nullptr},  {kSq, ".sql", kReplace, nullptr},
      {kSq, ".SQD", kReplace, nullptr}, {kJam, ".jhr", kReplace, nullptr}, {kJam, ".jlr", kReplace, nullptr},
      {kJam, ".JDX", kReplace, nullptr},
      // A name that only looks like one of an area's.
      {kSq, ".sqd.old", kKeep, nullptr}, {kJam, "-2.jhr", kKeep, nullptr},
  };
  for (const Case& c : cases) {
    const std::string existing = std::string("area") + c.existing;
    SCOPED_TRACE((c.format == kSq ? "Squish over " : "JAM over ") + existing +
                 (c.asked == kReplace ? ", replacing" : ", keeping"));
    TempDir dir;
    ASSERT_TRUE(write_file(dir / existing, "theirs"));
    const Files before = dir_files(dir.path);
    std::string err;
    const bool ok = write_small(dir / "area", c.format, c.asked, &err);
    if (c.error) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, dir / existing + c.error);
      EXPECT_EQ(dir_files(dir.path), before);
      continue;
    }
    EXPECT_TRUE(ok) << err;
    Files want = fresh_files(c.format);
    want.emplace(existing, "theirs");  // kept unless it is one of the files written
    EXPECT_EQ(dir_files(dir.path), want);
  }
}

// A temporary name left behind as a link to another file is removed, not written through.
TEST(AreaOutput, AStaleTemporaryNameIsNotWrittenThrough) {
  for (const OutputFormat format : {OutputFormat::kSquish, OutputFormat::kJam}) {
    TempDir dir;
    const std::string first = format == OutputFormat::kSquish ? "area.sqd" : "area.jhr";
    ASSERT_TRUE(write_file(dir / "precious", "keep me"));
    ASSERT_EQ(link((dir / "precious").c_str(), (dir / first + ".new").c_str()), 0);
    std::string err;
    ASSERT_TRUE(write_small(dir / "area", format, ExistingArea::kKeep, &err)) << err;
    Files want = fresh_files(format);
    want.emplace("precious", "keep me");
    EXPECT_EQ(dir_files(dir.path), want);
  }
}

// A file that another program makes at one of the names while the area is written is kept, and the files
// already placed are taken back: the directory holds that file alone.
TEST(AreaOutput, AFileThatAppearsDuringTheWriteIsKept) {
  struct Case {
    OutputFormat format;
    const char* appears;
  };
  const Case cases[] = {
      {OutputFormat::kSquish, "area.sqd"}, {OutputFormat::kSquish, "area.sqi"}, {OutputFormat::kJam, "area.jhr"},
      {OutputFormat::kJam, "area.jdt"},    {OutputFormat::kJam, "area.jdx"},    {OutputFormat::kJam, "area.jlr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appears);
    TempDir dir;
    AreaOutput out;
    std::string err;
    ASSERT_TRUE(open_area_output(dir / "area", c.format, ExistingArea::kKeep, &out, &err)) << err;
    ASSERT_TRUE(put_output(out.files[0], "data", 4, &err)) << err;
    ASSERT_TRUE(write_file(dir / c.appears, "theirs"));
    EXPECT_FALSE(finish_area_output(&out, &err));
    EXPECT_EQ(err, dir / c.appears + kKept);
    EXPECT_EQ(dir_files(dir.path), (Files{{c.appears, "theirs"}}));
  }
}

// Under kReplace such a file is replaced, like the area that was there before the write.
TEST(AreaOutput, AReplacingWriteReplacesAFileThatAppears) {
  TempDir dir;
  AreaOutput out;
  std::string err;
  ASSERT_TRUE(open_area_output(dir / "area", OutputFormat::kJam, ExistingArea::kReplace, &out, &err)) << err;
  ASSERT_TRUE(put_output(out.files[1], "text", 4, &err)) << err;
  ASSERT_TRUE(write_file(dir / "area.jdt", "theirs"));
  ASSERT_TRUE(finish_area_output(&out, &err)) << err;
  EXPECT_EQ(dir_files(dir.path), (Files{{"area.jhr", ""}, {"area.jdt", "text"}, {"area.jdx", ""}, {"area.jlr", ""}}));
}

// check_area_path alone writes nothing, whatever it finds.
TEST(AreaOutput, TheCheckAloneWritesNothing) {
  TempDir dir;
  std::string err;
  EXPECT_TRUE(check_area_path(dir / "area", OutputFormat::kJam, ExistingArea::kKeep, &err)) << err;
  EXPECT_EQ(dir_files(dir.path), Files{});
  ASSERT_TRUE(write_file(dir / "area.sql", ""));
  EXPECT_FALSE(check_area_path(dir / "area", OutputFormat::kJam, ExistingArea::kReplace, &err));
  EXPECT_EQ(err, dir / "area.sql" + kBoth);
  EXPECT_EQ(dir_files(dir.path), (Files{{"area.sql", ""}}));
}

}  // namespace
