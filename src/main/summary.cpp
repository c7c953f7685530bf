#include "main/summary.h"

#include <cstdio>

// The rate is whole messages per second, truncated toward zero. A run that
// ended within its first second, or linked no area to its end, has nothing
// to report.
void print_summary(int32_t messages, int32_t updated, int32_t elapsed) {
  if (elapsed == 0 || messages <= 0) return;
  std::printf("\n%d (%d/s) linked %d updated.\n", messages, messages / elapsed, updated);
}
