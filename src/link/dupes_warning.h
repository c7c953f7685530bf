// The warning about a MSGID value that several messages of an area carry.
#ifndef KESTRAN_LINK_DUPES_WARNING_H
#define KESTRAN_LINK_DUPES_WARNING_H

#include <cstdint>

struct KeyIndex;

// Prints "\nWARNING: (%s) %d MSGID dupes:%s\n" on standard error, with control bytes of `msgid` shown as \xHH.
void print_dupes_warning(const char* path, int dupes, const char* msgid);

// Prints the warning for every value of `keys` that messages 1..`count`
// carry more than once, in descending order of the message that keeps it,
// each value printed after a space when `lead_space` is set (a Squish MSGID
// value begins with its own space, a JAM one does not). Prints nothing in a quiet run (--quiet), or
// when the list of such values cannot be had.
void print_dupes_warnings(const char* path, uint32_t count, KeyIndex& keys, bool lead_space);

#endif
