// A stop that a signal asked for (run_state.h, stop_signal): what the run
// says about it, and the exit status it ends with.
#ifndef KESTRAN_RUN_STOP_REQUEST_H
#define KESTRAN_RUN_STOP_REQUEST_H

// "Stopped by SIGINT", "Stopped by SIGTERM" or "Stopped by SIGHUP" for the signal that asked the run to
// stop; "Stopped by a signal" for another one; null while none did.
const char* stop_reason();
// When a stop was asked for and no line has said so yet: prints
// "\nWARNING: (PATH) <stop_reason>: area not linked.\n" for the area `path`, which the run leaves
// untouched, and notes that the stop was reported. Returns true when a stop was asked for.
bool stop_area(const char* path);
// When a stop was asked for and no line has said so yet: prints
// "\nWARNING: FILE: <stop_reason> while it was read.\n" for the configuration, tag file or import log `path`,
// which the run reads no further, and notes that the stop was reported. Returns true when a stop was asked for.
bool stop_reading(const char* path);
// 128 + the signal that asked the run to stop, or `status` when none did.
int stop_status(int status);

#endif
