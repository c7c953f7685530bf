// The first phase of an area pass: reads every header and control block.
#ifndef KESTRAN_LINK_MESSAGE_SCAN_H
#define KESTRAN_LINK_MESSAGE_SCAN_H

#include <cstdint>

#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Prints the "Read" progress line and visits messages 1..count in ascending order: open (mode 1), unique id,
// header and control information, close. Each opened message gets present 1, its unique id, its eleven header
// links (working and as-read copies) and its MSGID and REPLY values; a number that cannot be opened stays all
// zero. A Squish area has no gaps in its numbering, so a number that cannot be opened means damage or a
// delete by another program: when every number was visited, one warning says how many could not be read, so
// that damage is never reported as a clean run. Returns 1 when every number was visited; 0 when a message
// could be neither read nor closed, and then later numbers are not visited.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area);

#endif
