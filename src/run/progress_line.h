// The lines on standard output that tell how a run goes: the progress of
// an area's phases, its result, and an area without messages. A quiet run
// (--quiet) prints none of them.
#ifndef KESTRAN_RUN_PROGRESS_LINE_H
#define KESTRAN_RUN_PROGRESS_LINE_H

#include <cstdint>

// Prints "%-30s PHASE\r" for the area `path` and flushes, so that a terminal shows the phase at once.
void print_phase(const char* path, const char* phase);
// Prints the area's result line "%-30s Updated %3d/%d\n".
void print_updated(const char* path, int32_t updated, int32_t count);
// Prints "%-30s Empty\n", the line of an area without messages.
void print_empty(const char* path);

#endif
