// The second phase of a JAM area pass: clears the links, or gives replies
// their parents and derives the reply chains from the reply_to links.
#ifndef KESTRAN_LINK_JAM_MATCH_H
#define KESTRAN_LINK_JAM_MATCH_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/key_index.h"

// Prints the "Clear" or "Link" progress line (by clear_links) and flushes standard output. Clear mode sets
// the three links of every live entry to 0. Link mode prints the duplicate-MSGID warnings (one per kept
// value, highest keeper first, the value after one space), gives every live entry whose reply_to is 0 and
// whose parent candidate is still the keeper of its value the candidate's message number, then makes every
// live entry's reply_1st and reply_next agree with the reply_to links of the live entries: the children of a
// message are the live entries whose reply_to is its number (itself excepted), in ascending number; its
// reply_1st names the first, each child's reply_next the next one, the last child's 0. Entry e is message
// number base + e - 1. Never fails.
void match_jam_replies(JamEntry* table, const char* path, uint32_t count, uint32_t base, KeyIndex& keys);

#endif
