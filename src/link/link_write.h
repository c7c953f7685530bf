// The last phase of an area pass, one loop for both formats: rewrites the
// headers whose links changed and adds the area to the run totals.
#ifndef KESTRAN_LINK_LINK_WRITE_H
#define KESTRAN_LINK_LINK_WRITE_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/squish_table.h"
#include "msgbase/msgbase.h"

// Prints the "Write" progress line, then for each entry 1..count whose links are to be rewritten (the format's
// `changed`, squish_pass.h and jam_pass.h) opens the message for update under batched holds of the area's lock
// (update_holds.h), re-reads its header, puts the new links into it (the format's `apply`), rewrites the link
// fields alone and closes the message. Before the first update, a message that the layer says cannot be
// updated (message_updatable) is reported as a failed open and taken out of the run, the links to and from it
// with it. Open, read and write failures are reported and skip the message; what matching gave it is then
// taken back as its format does it. A message that cannot be opened is a failed open ("Open MSG failure") in a
// Squish area; a JAM header that another program changed since the scan (moved, deleted, its links rewritten)
// is left for the next run, and one warning counts those. When an open fails because the area is busy (the
// lock wait ran out), cannot be written, the memory that update opens need cannot be had (reported once, as
// out of memory), the file system refuses locks (reported once, with its cause) or a stop signal came, the
// area's remaining updates are given up at once and one warning counts every header that the run would still
// have rewritten, before the "Updated" line; so a run waits about one lock wait per area at most. A failed
// close is reported and ends write-back at once, without the "Updated" line and without touching the run
// totals. When every entry was considered it prints "%-30s Updated %3d/%d\n" with the headers rewritten and
// `total` (the Squish form: count; the JAM form: the live messages), and adds `total` to total_messages and the
// headers rewritten to total_updated. The line that gives up the area's updates is followed by one that says
// why (failure_cause.h), naming `tag` (an area of a configuration; null for none); under --fidoconfig an area
// that cannot be written gives an ERROR line. Under --quiet the failed opens of messages that another program
// deleted or moved meanwhile are counted in one line instead of one line each.
void write_links(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, const char* tag = nullptr);
void write_links(JamEntry* table, const char* path, uint32_t count, uint32_t total, AreaHandle* area,
                 const char* tag = nullptr);

#endif
