// The thread view of an area: its messages as an indented tree that follows
// the reply links written in the headers (the format is in tools/README.md).
#ifndef KESTRAN_TOOLS_AREA_TREE_H
#define KESTRAN_TOOLS_AREA_TREE_H

#include <cstdio>
#include <string>

// Writes the thread view of the Squish or JAM area at `path` to `out` (the layer must be open). Returns true,
// or false with `err` set (also for a path with both a Squish and a JAM area).
bool print_area_tree(const std::string& path, std::FILE* out, std::string* err);

#endif
