// Captures what the code under test prints on standard output and error.
#ifndef KESTRAN_TESTS_CAPTURE_H
#define KESTRAN_TESTS_CAPTURE_H

#include <string>

struct Captured {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
};

// Starts capturing both streams (fd level, so printf and fprintf are caught).
void capture_begin();
// Stops capturing and returns what was written since capture_begin.
Captured capture_end();

#endif
