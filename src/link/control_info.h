// Parser for a message's control information (the 0x01-separated fields).
#ifndef KESTRAN_LINK_CONTROL_INFO_H
#define KESTRAN_LINK_CONTROL_INFO_H

#include <cstddef>

#include "link/link_table.h"

// Walks the fields of the kControlBufferSize bytes at `buf` front to back: a field runs from its start to the
// next 0x01 or NUL, and a 0x01 that ends a field is overwritten with NUL. A field that begins with "MSGID:" or
// "REPLY:" (exactly, upper case) replaces entry->msgid or entry->reply with the rest of the field, cut to 127
// bytes and NUL-filled, so the last occurrence of a name wins even when its value is empty. The walk ends at
// the first NUL, at a field starting after position 2040, or at the end of the buffer when it holds no NUL;
// nothing outside `buf` is read or written. Never fails.
void parse_control_info(char* buf, LinkEntry* entry);

#endif
