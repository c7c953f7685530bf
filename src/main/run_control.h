// The whole run: banner, command line, library setup, areas, summary.
#ifndef KESTRAN_MAIN_RUN_CONTROL_H
#define KESTRAN_MAIN_RUN_CONTROL_H

// Runs KESTRAN with the process arguments. Returns the exit status: 0 (also after --help and --version), or 3 after a command-line or library failure.
int run_kestran(int argc, char** argv);

#endif
