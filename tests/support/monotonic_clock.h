// The monotonic clock, which every process of the machine shares, and sleeping on it.
#ifndef KESTRAN_TESTS_MONOTONIC_CLOCK_H
#define KESTRAN_TESTS_MONOTONIC_CLOCK_H

// Milliseconds of CLOCK_MONOTONIC.
double now_ms();
// Sleeps `ms` milliseconds (fractions allowed), going on after an interrupting signal.
void sleep_ms(double ms);

#endif
