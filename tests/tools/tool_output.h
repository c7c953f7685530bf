// Runs one of the area tool's printing commands with the layer open and
// collects what it printed.
#ifndef KESTRAN_TESTS_TOOLS_TOOL_OUTPUT_H
#define KESTRAN_TESTS_TOOLS_TOOL_OUTPUT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgbase/msgbase.h"

// A printing command of the tool: area path, output stream, error text; true on success.
using ToolPrinter = bool (*)(const std::string& path, std::FILE* out, std::string* err);

// Runs `print` on `path` between api_open and api_close. Returns what it printed; `*ok` and `*err` get its result.
inline std::string tool_output(ToolPrinter print, const std::string& path, bool* ok, std::string* err) {
  const ApiInit init = kDefaultApiInit;
  EXPECT_EQ(api_open(&init), 0);
  char* buf = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buf, &size);
  *ok = print(path, out, err);
  std::fclose(out);
  std::string text(buf, size);
  std::free(buf);
  EXPECT_EQ(api_close(), 0);
  return text;
}

#endif
