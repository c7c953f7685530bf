// The printable notation of bytes used by area descriptions and dumps:
// ^A is byte 0x01, \xHH any byte, \\ a backslash and \^ a caret.
#ifndef KESTRAN_TOOLS_TEXT_ESCAPE_H
#define KESTRAN_TOOLS_TEXT_ESCAPE_H

#include <cstddef>
#include <string>

// Decodes `in` into bytes. Returns true, or false with `err` set to what is wrong.
bool unescape_text(const std::string& in, std::string* out, std::string* err);
// Shows `n` bytes at `p` in the notation: 0x01 as ^A, '\' and '^' escaped, other bytes below 0x20 or from 0x7F as \xhh.
std::string escape_text(const char* p, std::size_t n);

#endif
