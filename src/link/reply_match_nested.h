// Reply matching by plain nested scans: needs no memory, takes quadratic time.
// Reply matching falls back to it when its index cannot be allocated.
#ifndef KESTRAN_LINK_REPLY_MATCH_NESTED_H
#define KESTRAN_LINK_REPLY_MATCH_NESTED_H

#include <cstdint>

#include "link/link_table.h"

// Empties each msgid of 1..count that a higher-numbered entry also holds; warns once per kept value, highest first.
void remove_duplicate_msgids_nested(LinkEntry* table, const char* path, uint32_t count);
// Links each present, unlinked entry to the present lower-numbered entry whose msgid equals its reply.
void link_replies_nested(LinkEntry* table, uint32_t count);

#endif
