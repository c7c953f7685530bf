// The handlers of SIGINT, SIGTERM and SIGHUP: the first of them asks the
// run to stop cleanly (run/run_state.h, stop_signal), a second one ends the
// process at once.
#ifndef KESTRAN_MAIN_STOP_SIGNALS_H
#define KESTRAN_MAIN_STOP_SIGNALS_H

// Installs the handlers, but for a signal that is ignored when it is called, which stays ignored. Returns true,
// or false when one could not be installed (the signal then keeps the action it had).
bool install_stop_handlers();

#endif
