// Parser for a message's control information (the 0x01-separated fields).
#ifndef KESTRAN_LINK_CONTROL_INFO_H
#define KESTRAN_LINK_CONTROL_INFO_H

#include "link/key_index.h"

// The MSGID and REPLY values found: each points into the parsed buffer, at
// most kKeyMax bytes; null bytes when the buffer holds no such field.
struct ControlKeys {
  KeyBytes msgid;
  KeyBytes reply;
};

// Walks the fields of the kControlBufferSize bytes at `buf` front to back: a field runs from its start to the
// next 0x01 or NUL, and a 0x01 that ends a field is overwritten with NUL. A field that begins with "MSGID:" or
// "REPLY:" (exactly, upper case) makes the rest of the field, cut to kKeyMax bytes, that key's value, so the
// last occurrence of a name wins even when its value is empty. The walk ends at the first NUL, at a field
// starting after position 2040, or at the end of the buffer when it holds no NUL; nothing outside `buf` is
// read or written. Returns the values found. Never fails.
ControlKeys parse_control_info(char* buf);

#endif
