// Plain-text area descriptions: a readable list of messages for write_area
// (the format is described in tools/README.md).
#ifndef KESTRAN_TOOLS_AREA_TEXT_H
#define KESTRAN_TOOLS_AREA_TEXT_H

#include <string>
#include <vector>

#include "area_writer.h"

// Parses a description into messages. Returns true, or false with `err` set to "line N: what is wrong".
bool parse_area_text(const std::string& text, std::vector<AreaMessage>* out, std::string* err);

#endif
