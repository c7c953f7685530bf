// Reply matching by plain nested scans: needs no memory, takes quadratic time.
// Reply matching falls back to it when its index cannot be allocated.
#ifndef KESTRAN_LINK_REPLY_MATCH_NESTED_H
#define KESTRAN_LINK_REPLY_MATCH_NESTED_H

#include <cstdint>

#include "link/link_table.h"

// Empties (first byte 0) the msgid of every entry of 1..count that a higher-numbered entry also holds,
// presence not looked at, so of equal non-empty values only the highest-numbered one survives. Prints
// "\nWARNING: (%s) %d MSGID dupes:%s\n" once per kept value with the number emptied, in descending keeper
// order.
void remove_duplicate_msgids_nested(LinkEntry* table, const char* path, uint32_t count);
// Links each present entry whose replyto is 0 to the present lower-numbered entry whose non-empty msgid
// equals its reply, by link_to_parent; of the replies to one parent the highest-numbered take the slots
// first. A reply that finds all slots taken stays unlinked, unless a slot already names it, which gives it
// its replyto.
void link_replies_nested(LinkEntry* table, uint32_t count);

#endif
