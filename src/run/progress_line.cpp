/*
 * Writes an area's status lines with printf, with quiet_run tested before any output.
 */
#include "run/progress_line.h"

#include <cstdio>

#include "run/run_state.h"

void print_phase(const char* path, const char* phase) {
  if (quiet_run) return;
  // The carriage return without a line feed lets the next line printed overwrite this one.
  std::printf("%-30s %s\r", path, phase);
  std::fflush(stdout);
}

void print_updated(const char* path, int32_t updated, int32_t count) {
  if (quiet_run) return;
  std::printf("%-30s Updated %3d/%d\n", path, int(updated), int(count));
}

void print_empty(const char* path) {
  if (quiet_run) return;
  std::printf("%-30s Empty\n", path);
}
