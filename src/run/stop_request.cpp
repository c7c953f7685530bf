/*
 * Turns the number in stop_signal into a text, a one-time warning and an exit status, with 0
 * meaning no stop in each of them.
 */
#include "run/stop_request.h"

#include <csignal>
#include <cstdio>

#include "run/run_state.h"

const char* stop_reason() {
  switch (stop_signal) {
    case 0: return nullptr;
    case SIGINT: return "Stopped by SIGINT";
    case SIGTERM: return "Stopped by SIGTERM";
    case SIGHUP: return "Stopped by SIGHUP";
    default: return "Stopped by a signal";
  }
}

bool stop_area(const char* path) {
  const char* reason = stop_reason();
  if (!reason) return false;
  // Once stop_reported is 1, later areas still get true, but without a line.
  if (!stop_reported) std::fprintf(stderr, "\nWARNING: (%s) %s: area not linked.\n", path, reason);
  stop_reported = 1;
  return true;
}

// SIGINT, which is 2 on Linux, gives 130 whatever `status` was.
int stop_status(int status) { return stop_signal ? 128 + int(stop_signal) : status; }
