#include "support/summary_line.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Where the closing summary line "\nN (R/s) linked U updated.\n" of `out` begins, with N and U; npos when
// the last line is not such a summary. The line is found as the last line and parsed whole.
std::size_t summary_start(const std::string& out, int* messages, int* updated) {
  const std::size_t start = out.rfind("\n", out.size() < 2 ? 0 : out.size() - 2);
  int rate = -1, used = 0;
  if (start == std::string::npos ||
      std::sscanf(out.c_str() + start, "\n%d (%d/s) linked %d updated.\n%n", messages, &rate, updated, &used) != 3 ||
      start + std::size_t(used) != out.size())
    return std::string::npos;
  return start;
}

}  // namespace

std::string without_summary(const std::string& out) {
  int m = -1, u = -1;
  const std::size_t start = summary_start(out, &m, &u);
  return start == std::string::npos ? out : out.substr(0, start);
}

// Anything but a summary as the last line leaves `out` as it is, so that a
// wrong tail shows in the caller's comparison.
std::string without_summary(const std::string& out, int messages, int updated) {
  int m = -1, u = -1;
  const std::size_t start = summary_start(out, &m, &u);
  if (start == std::string::npos) return out;
  EXPECT_EQ(m, messages);
  EXPECT_EQ(u, updated);
  return out.substr(0, start);
}
