// Small helpers for the area selection tests: text as an open stream, the
// entries of a tag list, and the number of open descriptors.
#ifndef KESTRAN_TESTS_AREAS_AREA_TEST_SUPPORT_H
#define KESTRAN_TESTS_AREAS_AREA_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "areas/tag_list.h"
#include "main/run_state.h"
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

// Names a parameterised case after the `name` field of its row.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& row) const {
    return row.param.name;
  }
};

// Starts every test with show_tags off and a stub that records and never stops.
class AreaSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    show_tags = 0;
    stub_link_area_reset();
  }
  void TearDown() override { show_tags = 0; }
};

#endif
