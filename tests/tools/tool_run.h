// Runs the area tool's command line in-process and collects what it printed.
#ifndef KESTRAN_TESTS_TOOLS_TOOL_RUN_H
#define KESTRAN_TESTS_TOOLS_TOOL_RUN_H

#include <string>
#include <vector>

#include "../../tools/sqtool_main.h"
#include "support/capture.h"

// Exit status and both streams of one sqtool_main call.
struct ToolRun {
  int status;
  std::string out, err;
};

// Runs sqtool_main with `args` (without the program name). Returns its status and output.
inline ToolRun run(const std::vector<std::string>& args) {
  capture_begin();
  int status = sqtool_main(args);
  Captured c = capture_end();
  return ToolRun{status, c.out, c.err};
}

#endif
