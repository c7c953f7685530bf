// The whole run: banner, command line, library setup, areas, summary.
#ifndef KESTRAN_MAIN_RUN_CONTROL_H
#define KESTRAN_MAIN_RUN_CONTROL_H

// Runs KESTRAN with the process arguments: prints the banner, checks the arguments, initialises the
// message-base library, links the one area, the areas of the named configuration files (-S, -A) or those of the
// tosser configuration (--fidoconfig[=FILE], which does not combine with -S or -A), prints the summary (option
// form only) and deinitialises the library. Returns the exit status: 3 after a missing or bad argument or a
// library setup or shutdown failure; otherwise 0 in the single-area and -S/-A forms (also after --help and
// --version; failures on single areas or files leave it at 0), and run_fidoconfig's status (0, 1 or 2) in the
// --fidoconfig form. --help prints the banner and the usage text, --version only the version line, both on
// standard output and without the library.
int run_kestran(int argc, char** argv);

#endif
