// The thread view of a JAM area: its live messages as an indented tree drawn
// from the reply chains of the headers (reply_1st, then reply_next from
// reply to reply), with marks where the chains disagree with the reply_to
// links (the format is in tools/README.md).
#ifndef KESTRAN_TOOLS_JAM_TREE_H
#define KESTRAN_TOOLS_JAM_TREE_H

#include <cstdio>
#include <string>

// Writes the thread view of the JAM area at `path` to `out` (the layer must be open). Returns true, or false
// with `err` set (an area that cannot be opened, a message that cannot be closed, a failed write).
bool print_jam_tree(const std::string& path, std::FILE* out, std::string* err);

#endif
