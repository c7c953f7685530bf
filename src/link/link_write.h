// The last phase: rewrites the headers whose links changed and adds the area to the run totals.
#ifndef KESTRAN_LINK_LINK_WRITE_H
#define KESTRAN_LINK_LINK_WRITE_H

#include <cstdint>

#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Rewrites every changed, present entry of 1..count through `area`; prints the "Updated" line when it completes.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area);

#endif
