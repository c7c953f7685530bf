/*
 * Reads CLOCK_MONOTONIC as fractional milliseconds, and sleeps with nanosleep, which stores the
 * time left so that an interrupted sleep can resume.
 */
#include "support/monotonic_clock.h"

#include <time.h>

#include <cerrno>

double now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

void sleep_ms(double ms) {
  if (ms <= 0) return;
  struct timespec ts;
  ts.tv_sec = time_t(ms / 1000.0);
  ts.tv_nsec = long((ms - double(ts.tv_sec) * 1000.0) * 1e6);
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}
