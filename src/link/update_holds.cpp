#include "link/update_holds.h"

#include <time.h>

#include <cstdio>
#include <cstring>

#include "link/failure_cause.h"
#include "run/error_line.h"
#include "run/run_state.h"
#include "run/stop_request.h"

namespace {

// Microseconds of the monotonic clock.
int64_t now_micros() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The reason printed in the line that counts the updates given up after a
// failure that every later update of the area would meet too; null for a
// failure of one message only.
const char* give_up_reason(int32_t why) {
  switch (why) {
    case kUpdateBusy: return "Area locked by another program";
    case kUpdateReadOnly: return "Area cannot be written";
    case kUpdateNoMemory: return "Out of memory";
    case kUpdateNoLocks: return "Area cannot be locked";
    case kUpdateInterrupted: return stop_reason() ? stop_reason() : "Stopped by a signal";
    default: return nullptr;
  }
}

// Releases the hold's lock when it holds one. Returns false when that failed.
bool end_hold(UpdateHolds& holds) {
  if (!holds.held) return true;
  holds.held = false;
  return area_unlock(holds.area) == 0;
}

}  // namespace

bool close_failed(UpdateHolds& holds) {
  print_error("\nERROR: (%s) Close MSG failure.\n", holds.path);
  end_hold(holds);
  return false;
}

bool hold_covers(const UpdateHolds& holds, uint32_t m) { return holds.held && m <= holds.last; }

UpdateOpen open_update(UpdateHolds& holds, uint32_t m, uint32_t last, MessageHandle** msg, int32_t* why) {
  if (holds.held && m > holds.last && !end_hold(holds)) {
    close_failed(holds);
    return UpdateOpen::kEnd;
  }
  if (!holds.held) {
    if (area_lock(holds.area, m, last) != 0) {
      *why = update_failure(holds.area);
      return UpdateOpen::kFailed;
    }
    holds.held = true;
    holds.last = last;
    holds.headers = 0;
    holds.started = now_micros();
  }
  *msg = message_open(holds.area, kOpenUpdate, m);
  if (*msg) return UpdateOpen::kOpened;
  *why = update_failure(holds.area);
  if (!end_hold(holds)) {
    close_failed(holds);
    return UpdateOpen::kEnd;
  }
  return UpdateOpen::kFailed;
}

bool close_update(UpdateHolds& holds, MessageHandle* msg, bool failed) {
  bool closed = message_close(msg) != -1;
  ++holds.headers;
  if (failed || !closed || holds.headers >= kBatchHeaders || now_micros() - holds.started >= kBatchMicros) {
    closed = end_hold(holds) && closed;
  }
  return closed;
}

bool end_holds(UpdateHolds& holds) { return end_hold(holds) || close_failed(holds); }

bool heed_stop(UpdateHolds& holds) {
  if (holds.giving_up || !stop_signal) return true;
  holds.giving_up = stop_reason();
  holds.stopped = true;
  return end_hold(holds) || close_failed(holds);
}

bool fails_the_area(int32_t why) { return give_up_reason(why) != nullptr; }

void report_open_failure(UpdateHolds& holds, uint32_t m, int32_t why) {
  if (why == kUpdateInterrupted) {
    // The stop is told once, by the line that counts what was given up,
    // and this update is one of those.
    ++holds.given_up;
    holds.stopped = true;
  } else if (why == kUpdateNoMemory) {
    print_error("\nERROR: (%s) Out of memmory.\n", holds.path);
  } else if (why == kUpdateNoLocks) {
    print_error("\nERROR: (%s) Area lock failure: %s.\n", holds.path, std::strerror(update_errno(holds.area)));
  } else if (why == kOpenNoMessage && quiet_run) {
    ++updates_left;
    ++holds.gone;
  } else {
    ++updates_left;
    std::fprintf(stderr, "\nWARNING: (%s) Open MSG failure. (%lu)\n", holds.path,
                 static_cast<unsigned long>(uint32_t(holds.first_number + m - 1)));
  }
  if (const char* reason = give_up_reason(why)) {
    holds.giving_up = reason;
    holds.why_given_up = why;
    holds.error_given_up = update_errno(holds.area);
  }
}

// An area that cannot be written is trouble under --fidoconfig, where the
// exit status tells cron: an ERROR line there, a warning in the other forms.
void report_given_up(const UpdateHolds& holds) {
  if (holds.given_up > 0 && holds.stopped) stop_reported = 1;
  updates_left = int32_t(uint32_t(updates_left) + uint32_t(holds.given_up));
  if (holds.gone > 0) {
    std::fprintf(stderr,
                 "\nWARNING: (%s) Open MSG failure: %d messages that another program deleted or moved during the "
                 "run.\n",
                 holds.path, int(holds.gone));
  }
  if (holds.given_up == 0) return;
  if (fidoconfig_run && holds.why_given_up == kUpdateReadOnly) {
    print_error("\nERROR: (%s) %s: %d more updates given up.\n", holds.path, holds.giving_up, int(holds.given_up));
  } else {
    std::fprintf(stderr, "\nWARNING: (%s) %s: %d more updates given up.\n", holds.path, holds.giving_up,
                 int(holds.given_up));
  }
  if (!holds.stopped) print_update_cause(holds.tag, holds.why_given_up, holds.error_given_up);
}
