// The first phase of an area pass: reads every header and control block.
#ifndef KESTRAN_LINK_MESSAGE_SCAN_H
#define KESTRAN_LINK_MESSAGE_SCAN_H

#include <cstdint>

#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Fills entries 1..count of `table` from the area. Returns 1 when every message was visited, 0 when it stopped.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area);

#endif
