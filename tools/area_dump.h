// A line-per-message listing of an area as the message-base layer reads it.
#ifndef KESTRAN_TOOLS_AREA_DUMP_H
#define KESTRAN_TOOLS_AREA_DUMP_H

#include <cstdio>
#include <string>

// Writes the listing of the Squish or JAM area at `path` to `out` (the layer must be open) and flushes it.
// Returns true, or false with `err` set (also for a path with both a Squish and a JAM area, and when `out`
// could not be written: "cannot write the listing: REASON").
bool dump_area(const std::string& path, std::FILE* out, std::string* err);

#endif
