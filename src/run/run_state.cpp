/*
 * Defines the run's shared flags and counters and resets them between runs in one process.
 */
#include "run/run_state.h"

#include "run/check_totals.h"

int clear_links = 0;
int show_tags = 0;
int quiet_run = 0;
int dry_run = 0;
int fidoconfig_run = 0;
int relink_links = 0;
int check_threads = 0;
int32_t total_messages = 0;
int32_t total_updated = 0;
int error_lines = 0;
int32_t updates_left = 0;
volatile std::sig_atomic_t stop_signal = 0;
int stop_reported = 0;

// A variable added above needs a line here too, or its value carries into the next run.
void reset_run_state() {
  clear_links = 0;
  show_tags = 0;
  quiet_run = 0;
  dry_run = 0;
  fidoconfig_run = 0;
  relink_links = 0;
  check_threads = 0;
  check_totals = CheckTotals{};
  total_messages = 0;
  total_updated = 0;
  error_lines = 0;
  updates_left = 0;
  stop_signal = 0;
  stop_reported = 0;
}
