// The last phase: rewrites the headers whose links changed and adds the area to the run totals.
#ifndef KESTRAN_LINK_LINK_WRITE_H
#define KESTRAN_LINK_LINK_WRITE_H

#include <cstdint>

#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Prints the "Write" progress line, then for each present entry 1..count whose working links differ from the
// as-read ones: opens the message for update, re-reads its header, sets its reply-to link, sets (clear mode)
// or merges (link mode) its reply slots, rewrites the header alone and closes the message. Open, read and
// write failures are reported and skip the message, and withdraw the reply-to links of the replies placed in
// its slots in this run. When an open fails because the area is busy (the lock wait ran out), cannot be
// written, or the memory that update opens need cannot be had (reported once, as out of memory), the area's
// remaining updates are given up at once, as if each had failed (their new replies withdrawn too), and one
// warning counts them before the "Updated" line; so a run waits about one lock wait per area at most. A
// failed close is reported and ends write-back at once, without the "Updated" line and without touching the
// run totals. When every entry was considered it prints
// "%-30s Updated %3d/%d\n" and adds count to total_messages and the headers rewritten to total_updated.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area);

#endif
