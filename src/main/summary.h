// The closing summary of a run in the option form.
#ifndef KESTRAN_MAIN_SUMMARY_H
#define KESTRAN_MAIN_SUMMARY_H

#include <cstdint>

// Prints "\n%d (%d/s) linked %d updated.\n" for the totals; prints nothing when `elapsed` is 0 or `messages` is not positive.
void print_summary(int32_t messages, int32_t updated, int32_t elapsed);

#endif
