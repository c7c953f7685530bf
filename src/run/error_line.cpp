/*
 * Hands the caller's variable arguments to vfprintf and counts the call even when the write fails.
 */
#include "run/error_line.h"

#include <cstdarg>
#include <cstdio>

#include "run/run_state.h"

void print_error(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  ++error_lines;
}
