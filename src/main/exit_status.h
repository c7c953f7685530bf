// The exit statuses of kestran.
#ifndef KESTRAN_MAIN_EXIT_STATUS_H
#define KESTRAN_MAIN_EXIT_STATUS_H

// Every form: the run ended normally (failures of single areas or files in the classic forms included).
constexpr int kExitOk = 0;
// --fidoconfig: the tosser configuration could not be read whole; nothing was linked.
constexpr int kExitConfigError = 1;
// --fidoconfig: an ERROR line was printed (an area, the tag file or the import log).
constexpr int kExitAreaError = 2;
// Every form: a command-line error, or the message-base library could not be set up or shut down.
constexpr int kExitSetupError = 3;

#endif
