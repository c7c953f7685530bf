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

namespace {

// What a stop leaves undone: an area, or a file.
enum class Stopped { kArea, kFile };

// Prints the stop line for `path` unless a line said so already. Returns true when a stop was asked for.
bool report_stop(Stopped what, const char* path) {
  const char* reason = stop_reason();
  if (!reason) return false;
  if (!stop_reported && what == Stopped::kArea) {
    std::fprintf(stderr, "\nWARNING: (%s) %s: area not linked.\n", path, reason);
  } else if (!stop_reported) {
    std::fprintf(stderr, "\nWARNING: %s: %s while it was read.\n", path, reason);
  }
  stop_reported = 1;
  return true;
}

}  // namespace

bool stop_area(const char* path) { return report_stop(Stopped::kArea, path); }

bool stop_reading(const char* path) { return report_stop(Stopped::kFile, path); }

// SIGINT, which is 2 on Linux, gives 130 whatever `status` was.
int stop_status(int status) { return stop_signal ? 128 + int(stop_signal) : status; }
