// The last phase of a JAM area pass: rewrites the headers whose links changed.
#ifndef KESTRAN_LINK_JAM_WRITE_H
#define KESTRAN_LINK_JAM_WRITE_H

#include <cstdint>

#include "link/jam_table.h"
#include "msgbase/msgbase.h"

// Prints the "Write" progress line, then for each live entry 1..count whose working links differ from the
// links as read: opens the message for update (under batched holds of the area's lock, update_holds.h),
// re-reads its header, and writes the three links, but only when the header still holds the links the scan
// read; a header that another program changed since (its links, or the message itself: moved, deleted,
// refused by the layer) is left alone for the next run, and one warning counts those. Area-wide failures
// give up the area's remaining updates as in the Squish write-back; read and write failures are reported and
// skip the message. A failed close ends write-back at once, without the "Updated" line and without touching
// the run totals. Otherwise prints "%-30s Updated %3d/%d\n" with the headers rewritten and `live`, and adds
// `live` to total_messages and the headers rewritten to total_updated.
void write_jam_links(JamEntry* table, const char* path, uint32_t count, uint32_t live, AreaHandle* area);

#endif
