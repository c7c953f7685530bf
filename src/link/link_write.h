// The last phase: rewrites the headers whose links changed and adds the area to the run totals.
#ifndef KESTRAN_LINK_LINK_WRITE_H
#define KESTRAN_LINK_LINK_WRITE_H

#include <cstdint>

#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Prints the "Write" progress line, then for each present entry 1..count whose links are to be rewritten (clear
// mode: it held a link as read; link mode: matching set a link that is still there): opens the message for
// update, re-reads its header, sets its reply-to link, sets (clear mode) or merges (link mode) its reply slots,
// rewrites the header alone and closes the message. Before the first update, a message that the layer says
// cannot be updated (message_updatable) is reported as a failed open and taken out of the run, the links to and
// from it with it. Open, read and write failures are reported and skip the message; the replies that matching
// placed in its slots then lose their new reply-to, as does a reply whose parent's merge found no room for it.
// When an open fails because the area is busy (the lock wait ran out), cannot be written, the memory that
// update opens need cannot be had (reported once, as out of memory), or the file system refuses locks
// (reported once, with its cause), the area's remaining updates are given up at once and one warning counts
// every header that the run would still have rewritten, before the "Updated" line; so a run waits about one
// lock wait per area at most. A failed close is reported and ends write-back at once, without the "Updated"
// line and without touching the run totals. When every entry was considered it prints
// "%-30s Updated %3d/%d\n" and adds count to total_messages and the headers rewritten to total_updated.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area);

#endif
