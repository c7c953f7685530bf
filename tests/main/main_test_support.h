// Running run control in-process against the test double, from a clean run
// state, with both streams captured.
#ifndef KESTRAN_TESTS_MAIN_MAIN_TEST_SUPPORT_H
#define KESTRAN_TESTS_MAIN_MAIN_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "main/run_control.h"
#include "run/run_state.h"
#include "support/capture.h"
#include "support/summary_line.h"

inline const std::string kBanner = "KESTRAN v1.00\n\n";

struct RunResult {
  Captured printed;
  int status = -1;
};

// Runs run_kestran with `args` (without the program name) from a clean run state. The closing summary is
// taken off standard output: a run prints it only when the clock's second changed while it ran.
inline RunResult run(std::vector<std::string> args) {
  reset_run_state();
  std::vector<char*> argv = {const_cast<char*>("kestran")};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  RunResult r;
  capture_begin();
  r.status = run_kestran(int(argv.size() - 1), argv.data());
  r.printed = capture_end();
  r.printed.out = without_summary(r.printed.out);
  return r;
}

#endif
