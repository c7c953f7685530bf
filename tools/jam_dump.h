// A line-per-record listing of a JAM area as the message-base layer reads it.
#ifndef KESTRAN_TOOLS_JAM_DUMP_H
#define KESTRAN_TOOLS_JAM_DUMP_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "msgbase/msgbase.h"

// Writes the line of record `n` of the open JAM area to `out`. Returns true, or false with `err` set when
// the message could not be closed.
bool dump_jam_record(AreaHandle* area, uint32_t n, std::FILE* out, std::string* err);

#endif
