// The two readers on real files: opening and its failures, the tag file
// read by each reader, the stop when link_area answers 0, and every file
// closed on the way out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "area_test_support.h"
#include "areas/areas_bbs.h"
#include "areas/squish_config.h"
#include "areas/text_file.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using Paths = std::vector<std::string>;

enum class Reader { squish_config, areas_bbs };

// Runs the file reader `reader` as run control does.
void run_reader(Reader reader, const char* path, const char* tag_path) {
  if (reader == Reader::squish_config) {
    read_squish_config(path, tag_path);
  } else {
    read_areas_bbs(path, tag_path);
  }
}

// Runs the stream reader `reader` on `in`. Returns its answer.
int run_stream_reader(Reader reader, std::FILE* in, const char* tags) {
  return reader == Reader::squish_config ? read_squish_config_stream(in, tags) : read_areas_bbs_stream(in, tags);
}

// Three selected areas A, B, C with an unselected line between each, in the
// reader's own format.
std::string three_areas(Reader reader) {
  if (reader == Reader::squish_config) {
    return "EchoArea A c:\\a -$\nEchoArea X c:\\x -0\nEchoArea B c:\\b -$\n; EchoArea Y c:\\y -$\n"
           "EchoArea C c:\\c -$\n";
  }
  return "$c:\\a A\nc:\\x X\n$c:\\b B\n;$c:\\y Y\n$c:\\c C\n";
}

const char* reader_name(Reader reader) {
  return reader == Reader::squish_config ? "squish_config" : "areas_bbs";
}

// Shows the reader by name in test failures.
void PrintTo(Reader reader, std::ostream* os) { *os << reader_name(reader); }

class ConfigFiles : public AreaSelectionTest, public ::testing::WithParamInterface<Reader> {};

// The stub stops at the second area: the third is never read, and the file
// (and the tag file before it) are closed.
TEST_P(ConfigFiles, StopAtSecondAreaClosesFile) {
  const Reader reader = GetParam();
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "config", three_areas(reader)));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "C\nB\nA\n"));
  for (const char* tag_path : {static_cast<const char*>(nullptr), "echotoss.log"}) {
    SCOPED_TRACE(tag_path ? "with tag file" : "without tag file");
    const std::string tags = tag_path ? dir / tag_path : std::string();
    stub_link_area_reset(2);
    show_tags = 1;
    const int fds = open_fd_count();
    capture_begin();
    run_reader(reader, (dir / "config").c_str(), tag_path ? tags.c_str() : nullptr);
    const Captured printed = capture_end();
    EXPECT_EQ(stub_link_area_paths(), (Paths{"c:\\a", "c:\\b"}));
    EXPECT_EQ(printed.out, std::string(tag_path ? "{C}\n{B}\n{A}\n" : "") + "<A>\n<B>\n");
    EXPECT_EQ(printed.err, "");
    EXPECT_EQ(open_fd_count(), fds);
  }
}

// The stream reader answers 0 at the stop and leaves the stream just after
// the stopping line: the next line is still unread.
TEST_P(ConfigFiles, StreamStopLeavesLaterLinesUnread) {
  const Reader reader = GetParam();
  TextStream stream(three_areas(reader));
  stub_link_area_reset(2);
  EXPECT_EQ(run_stream_reader(reader, stream.file, nullptr), 0);
  EXPECT_EQ(stub_link_area_paths(), (Paths{"c:\\a", "c:\\b"}));
  char line[1024];
  ASSERT_NE(text_read_line(line, sizeof line, stream.file), nullptr);
  EXPECT_STREQ(line, reader == Reader::squish_config ? "; EchoArea Y c:\\y -$\n" : ";$c:\\y Y\n");
}

TEST_P(ConfigFiles, NormalEndClosesFile) {
  const Reader reader = GetParam();
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "config", three_areas(reader)));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "b\r\nc\r\n"));
  const int fds = open_fd_count();
  run_reader(reader, (dir / "config").c_str(), (dir / "echotoss.log").c_str());
  EXPECT_EQ(stub_link_area_paths(), (Paths{"c:\\b", "c:\\c"}));
  EXPECT_EQ(open_fd_count(), fds);
}

struct OpenFailure {
  const char* config;    // configuration file name in the temp dir ("" for an empty path, "-" for a real file)
  const char* tag_file;  // tag file name in the temp dir, "-" for a real one, or null for no -F
  const char* failed;    // the name in the message ("" for the empty path)
};

// "Can't open" names the file that failed; when the tag file fails, the
// configuration file is not opened at all (no second message).
TEST_P(ConfigFiles, CannotOpenNamesTheFile) {
  const Reader reader = GetParam();
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "real", three_areas(reader)));
  ASSERT_TRUE(write_file(dir / "tags", "A\n"));
  auto name = [&dir](const char* given, const char* real) -> std::string {
    if (std::string(given) == "-") return dir / real;
    return given[0] ? dir / given : std::string();
  };
  const OpenFailure cases[] = {
      {"missing.cfg", nullptr, "missing.cfg"},
      {"", nullptr, ""},
      {"missing.cfg", "-", "missing.cfg"},
      {"", "-", ""},
      {"-", "missing.log", "missing.log"},
      {"missing.cfg", "missing.log", "missing.log"},
      {"-", "", ""},
  };
  for (const OpenFailure& c : cases) {
    const std::string config = name(c.config, "real");
    const std::string tags = c.tag_file ? name(c.tag_file, "tags") : std::string();
    const std::string failed = c.failed[0] ? dir / c.failed : std::string();
    SCOPED_TRACE("config '" + config + "' tags '" + tags + "'");
    stub_link_area_reset();
    show_tags = 1;
    const int fds = open_fd_count();
    capture_begin();
    run_reader(reader, config.c_str(), c.tag_file ? tags.c_str() : nullptr);
    const Captured printed = capture_end();
    EXPECT_EQ(printed.err, "\nERROR: Can't open " + failed + ".\n");
    // A tag list loaded before the configuration failed still echoes its tags.
    EXPECT_EQ(printed.out, c.tag_file && std::string(c.tag_file) == "-" ? "{A}\n" : "");
    EXPECT_TRUE(stub_link_area_paths().empty());
    EXPECT_EQ(open_fd_count(), fds);
  }
}

// The process's own memory file opens but its first read fails: the read
// error ends the reading like the end of the file, without a message, and
// the descriptor is closed. A directory, which also opens on Linux, is
// refused like a missing file.
TEST_P(ConfigFiles, ReadErrorEndsReading) {
  const Reader reader = GetParam();
  TempDir dir;
  const std::string err_for_dir = "\nERROR: Can't open " + dir.path + ".\n";
  const struct {
    std::string path;
    std::string err;
  } rows[] = {{"/proc/self/mem", ""}, {dir.path, err_for_dir}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    stub_link_area_reset();
    const int fds = open_fd_count();
    capture_begin();
    run_reader(reader, row.path.c_str(), nullptr);
    const Captured printed = capture_end();
    EXPECT_TRUE(stub_link_area_paths().empty());
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.err, row.err);
    EXPECT_EQ(open_fd_count(), fds);
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, ConfigFiles, ::testing::Values(Reader::squish_config, Reader::areas_bbs),
                         [](const ::testing::TestParamInfo<Reader>& row) { return reader_name(row.param); });

// -S then -A with one -F file: each reader loads the tag file itself, so
// its tags are echoed twice, and each reader passes its own areas.
TEST_F(AreaSelectionTest, BothReadersReadTagFileEach) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "squish.cfg",
                         "EchoArea SQ.ONE c:\\sq\\one -$\nEchoArea SQ.TWO c:\\sq\\two -$\n"
                         "EchoArea SQ.OLD c:\\sq\\old -f\n"));
  ASSERT_TRUE(write_file(dir / "areas.bbs", "My BBS\n$c:\\bbs\\one BBS.ONE\nc:\\bbs\\two SQ.TWO\n$c:\\bbs\\three sq.two\n"));
  ASSERT_TRUE(write_file(dir / "echotoss.log", "SQ.TWO\nBBS.ONE\n"));
  show_tags = 1;
  const int fds = open_fd_count();
  capture_begin();
  read_squish_config((dir / "squish.cfg").c_str(), (dir / "echotoss.log").c_str());
  read_areas_bbs((dir / "areas.bbs").c_str(), (dir / "echotoss.log").c_str());
  const Captured printed = capture_end();
  EXPECT_EQ(stub_link_area_paths(), (Paths{"c:\\sq\\two", "c:\\bbs\\one", "c:\\bbs\\three"}));
  EXPECT_EQ(printed.out,
            "{SQ.TWO}\n{BBS.ONE}\n<SQ.ONE>\n<SQ.TWO>\n"
            "{SQ.TWO}\n{BBS.ONE}\n<BBS.ONE>\n<sq.two>\n");
  EXPECT_EQ(printed.err, "");
  EXPECT_EQ(open_fd_count(), fds);
}

// A stop in the first reader does not keep the second from running.
TEST_F(AreaSelectionTest, StopInFirstReaderLeavesSecondToRun) {
  TempDir dir;
  ASSERT_TRUE(write_file(dir / "squish.cfg", "EchoArea A c:\\a -$\nEchoArea B c:\\b -$\n"));
  ASSERT_TRUE(write_file(dir / "areas.bbs", "$c:\\c C\n"));
  stub_link_area_reset(1);
  read_squish_config((dir / "squish.cfg").c_str(), nullptr);
  read_areas_bbs((dir / "areas.bbs").c_str(), nullptr);
  EXPECT_EQ(stub_link_area_paths(), (Paths{"c:\\a", "c:\\c"}));
}

}  // namespace
