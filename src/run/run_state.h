// Run state shared by the whole program: all zero when the process starts.
#ifndef KESTRAN_RUN_RUN_STATE_H
#define KESTRAN_RUN_RUN_STATE_H

#include <cstdint>

extern int clear_links;         // 1 after -C: clear links instead of linking
extern int show_tags;           // 1 after -D: echo selected and listed tags
extern int32_t total_messages;  // messages of every area whose write-back completed
extern int32_t total_updated;   // headers rewritten successfully in the run
extern int error_lines;         // ERROR lines printed so far (run/error_line.h)

#endif
