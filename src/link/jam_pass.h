// The work on one open JAM area between its count and its close.
#ifndef KESTRAN_LINK_JAM_PASS_H
#define KESTRAN_LINK_JAM_PASS_H

#include <cstdint>

#include "msgbase/msgbase.h"

// Links (or clears) the open JAM area `area` of `count` records (at least 1): allocates its table and key
// index, runs scan, matching and write-back, and frees both. An area without live messages prints the
// "Empty" line after its scan; memory that cannot be had is reported as for a Squish area. Never fails.
void link_jam_area(AreaHandle* area, const char* path, uint32_t count);

#endif
