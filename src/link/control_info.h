// Parser for a message's control information (the 0x01-separated fields).
#ifndef KESTRAN_LINK_CONTROL_INFO_H
#define KESTRAN_LINK_CONTROL_INFO_H

#include <cstddef>

#include "link/link_table.h"

// Size of the buffer the parser works on.
constexpr std::size_t kControlSize = 2048;

// Stores the last "MSGID:" and "REPLY:" values of `buf` into `entry`; ends fields in place, never leaves `buf`.
void parse_control_info(char* buf, LinkEntry* entry);

#endif
