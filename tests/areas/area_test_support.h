// Small helpers for the area selection tests: text as an open stream, the
// entries of a tag list, and the number of open descriptors.
#ifndef KESTRAN_TESTS_AREAS_AREA_TEST_SUPPORT_H
#define KESTRAN_TESTS_AREAS_AREA_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "areas/tag_list.h"
#include "run/run_state.h"
#include "support/capture.h"
#include "support/stub_link_area.h"

// `text`, byte for byte, as a stream open for reading from its start.
struct TextStream {
  std::FILE* file = nullptr;
  explicit TextStream(const std::string& text) : file(std::tmpfile()) {
    if (!file) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) std::abort();
    std::rewind(file);
  }
  ~TextStream() { std::fclose(file); }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
};

// The tags of `list`, entry by entry up to the terminator.
inline std::vector<std::string> tags_of(const char* list) {
  std::vector<std::string> tags;
  for (const char* entry = list; entry[0] != '\0'; entry += kTagEntrySize) tags.emplace_back(entry);
  return tags;
}

// The number of descriptors the process has open.
inline int open_fd_count() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Names a parameterised case after the `name` field of its row; each row type also gets a
// PrintTo that prints that name, so that the ctest names (which carry the printed parameter) stay
// short and the same on every build.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// Starts every test from the run state of a fresh process (show_tags off) and a stub that records and never
// stops, and leaves that state behind.
class AreaSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_run_state();
    stub_link_area_reset();
  }
  void TearDown() override { reset_run_state(); }
};

// One row of a reader table: a file's content, an optional tag file, and
// what the reader must hand to link_area and print.
struct ReaderCase {
  const char* name;
  std::string content;
  std::optional<std::string> tag_file;  // tag file content, or none for no -F
  int show;                             // show_tags during the read
  std::vector<std::string> paths;       // what link_area is handed, in order
  std::string out;                      // standard output
  std::string err = "";                 // standard error
};

inline void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

// Runs `reader` (a *_stream reader) over the row's content with the row's
// tag list and show_tags, and checks the paths handed on and the output.
inline void check_reader_row(int (*reader)(std::FILE*, const char*), const ReaderCase& c) {
  TextStream file(c.content);
  show_tags = c.show;
  capture_begin();
  char* tags = nullptr;
  if (c.tag_file) {
    TextStream tag_stream(*c.tag_file);
    tags = read_tag_list_stream(tag_stream.file);
  }
  const int result = (!c.tag_file || tags) ? reader(file.file, tags) : -1;
  std::free(tags);
  const Captured printed = capture_end();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(stub_link_area_paths(), c.paths);
  EXPECT_EQ(printed.out, c.out);
  EXPECT_EQ(printed.err, c.err);
}

#endif
