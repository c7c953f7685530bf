// The link table of an area pass: one entry per message number of the open
// area (a Squish message, a JAM index record), plus entry 0, which belongs
// to no message. Each format has its own entry (squish_table.h, jam_table.h);
// the table is made and released alike for both.
#ifndef KESTRAN_LINK_LINK_TABLE_H
#define KESTRAN_LINK_LINK_TABLE_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/squish_table.h"

// Allocates a zero-filled table of count + 1 entries of type Entry (LinkEntry or JamEntry) in one block.
// Returns it (release with link_table_free), or null when that many entries cannot be sized or had.
template <class Entry>
Entry* link_table_new(uint32_t count);
// Releases a table made by link_table_new (null is allowed).
void link_table_free(void* table);

#endif
