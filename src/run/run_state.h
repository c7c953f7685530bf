// Run state shared by the whole program: all zero when the process starts.
#ifndef KESTRAN_RUN_RUN_STATE_H
#define KESTRAN_RUN_RUN_STATE_H

#include <csignal>
#include <cstdint>

extern int clear_links;         // 1 after -C: clear links instead of linking
extern int show_tags;           // 1 after -D: echo selected and listed tags
extern int quiet_run;           // 1 after --quiet: no banner, progress, result lines, summary or dupes warnings
extern int dry_run;             // 1 after --dry-run: areas opened read-only, no lock taken, nothing written
extern int fidoconfig_run;      // 1 in the --fidoconfig form: areas without files yet are empty, unusable ones ERRORs
extern int relink_links;        // 1 after --relink: every link made anew from the MSGIDs and REPLYs, as after -C
extern int check_threads;       // 1 in sqtool check: link_area reports on an area's threads and writes nothing
extern int32_t total_messages;  // messages of every area whose write-back completed
extern int32_t total_updated;   // headers rewritten successfully in the run
extern int error_lines;         // ERROR lines printed so far (run/error_line.h)
extern int32_t updates_left;    // headers that write-back left for a later run (given up, busy, changed meanwhile)
// The signal (SIGINT, SIGTERM or SIGHUP) that asked the run to stop, 0 while none did. Set by the
// signal handler alone (main/stop_signals.h); read everywhere else (run/stop_request.h).
extern volatile std::sig_atomic_t stop_signal;
extern int stop_reported;       // 1 once the line that a stop left an area unfinished was printed

// Puts every variable above back to its value at the start of the process, so that one process can make run
// after run from the same state (the tests do).
void reset_run_state();

#endif
