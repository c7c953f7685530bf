// The ERROR lines of a run: each is printed through print_error, which
// counts it in error_lines, so that run control can tell whether an area or
// a file reported one.
#ifndef KESTRAN_RUN_ERROR_LINE_H
#define KESTRAN_RUN_ERROR_LINE_H

// Prints `format` with its arguments on standard error, as fprintf does (the text itself begins with
// "\nERROR: "), and adds one to error_lines. Every ERROR line of the program is printed through it.
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
