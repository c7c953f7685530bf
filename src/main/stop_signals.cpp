#include "main/stop_signals.h"

#include <unistd.h>

#include <csignal>

#include "msgbase/msgbase.h"
#include "run/run_state.h"

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first signal is noted, and a lock wait under way ends at its next try;
// the run then finishes the header it is writing, gives up the rest of the
// area and begins no other. A second signal means the sysop will not wait:
// the process ends at once, with the status of the signal that came first.
// Only async-signal-safe calls are made here.
void on_stop_signal(int sig) {
  if (stop_signal != 0) _exit(128 + int(stop_signal));
  stop_signal = sig;
  area_lock_interrupt();
}

}  // namespace

// SA_RESTART keeps the reads and writes of standard output going through a
// signal; the lock waits look at the interrupt themselves, and the waits for
// a pipe's data end at once (area selection's input files). A signal that
// the run inherited as ignored (nohup, or a cron that ignores SIGHUP) stays
// ignored: whoever started the run asked for it to go on through that one.
bool install_stop_handlers() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
  action.sa_flags = SA_RESTART;
  bool installed = true;
  for (const int sig : kStopSignals) {
    struct sigaction inherited = {};
    if (sigaction(sig, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    if (sigaction(sig, &action, nullptr) != 0) installed = false;
  }
  return installed;
}
