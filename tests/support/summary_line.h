// The closing summary line of a run, "\nN (R/s) linked U updated.\n",
// which a run prints only when it ended in a later second of the clock than
// it began: tests compare what a run printed without it.
#ifndef KESTRAN_TESTS_SUPPORT_SUMMARY_LINE_H
#define KESTRAN_TESTS_SUPPORT_SUMMARY_LINE_H

#include <string>

// `out` without its closing summary line; `out` as it is when its last line is not such a summary.
std::string without_summary(const std::string& out);
// The same, and N and U are checked against `messages` and `updated` (a failed check is reported).
std::string without_summary(const std::string& out, int messages, int updated);

#endif
