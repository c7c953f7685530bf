// Plain-text descriptions of JAM areas for write_jam_area: the line syntax
// of the Squish descriptions (area_text_lines.h) with the fields of a JAM
// message (the format is described in tools/README.md).
#ifndef KESTRAN_TOOLS_JAM_TEXT_H
#define KESTRAN_TOOLS_JAM_TEXT_H

#include <string>
#include <vector>

#include "jam_writer.h"

// Parses a JAM description into its records and the area's settings. Returns true, or false with `err` set
// to "line N: what is wrong" (`out` and `settings` are then left alone).
bool parse_jam_text(const std::string& text, std::vector<JamAreaMessage>* out, JamAreaSettings* settings,
                    std::string* err);

#endif
