// A line-per-record listing of a JAM area as the message-base layer reads it.
#ifndef KESTRAN_TOOLS_JAM_DUMP_H
#define KESTRAN_TOOLS_JAM_DUMP_H

#include <cstdio>
#include <string>

// Writes the listing of the JAM area at `path` to `out` (the layer must be open). Returns true, or false with
// `err` set (an area that cannot be opened, a message that cannot be closed).
bool dump_jam_area(const std::string& path, std::FILE* out, std::string* err);

#endif
