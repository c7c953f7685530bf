// The usage text shown after a command-line error and by --help.
#ifndef KESTRAN_MAIN_USAGE_H
#define KESTRAN_MAIN_USAGE_H

// The 21-line usage text, each line ended by a newline (the last one empty).
extern const char kUsageText[];
// What --help prints after the usage text: every form and option, one line each.
extern const char kHelpText[];

#endif
