// The second phase: clears links, or removes duplicate MSGIDs and links replies to parents.
#ifndef KESTRAN_LINK_REPLY_MATCH_H
#define KESTRAN_LINK_REPLY_MATCH_H

#include <cstdint>

#include "link/link_table.h"

// Recomputes the working links of entries 1..count in place (clear or link mode by clear_links).
void match_replies(LinkEntry* table, const char* path, uint32_t count);

#endif
