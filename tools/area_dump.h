// A line-per-message listing of an area as the message-base layer reads it.
#ifndef KESTRAN_TOOLS_AREA_DUMP_H
#define KESTRAN_TOOLS_AREA_DUMP_H

#include <cstdio>
#include <string>

// Writes the listing of the area at `path` to `out` (the layer must be open). Returns true, or false with `err` set.
bool dump_area(const std::string& path, std::FILE* out, std::string* err);

#endif
