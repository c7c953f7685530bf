// Escapes and unescapes the printable byte notation of the area tool.
#include "text_escape.h"

namespace {

// Value of hex digit `c`, or -1 when it is none.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Decodes in one pass, appending as it goes, so on failure `out` holds the bytes before the error.
// `in` and `out` must be different strings, because `out` is cleared first.
bool unescape_text(const std::string& in, std::string* out, std::string* err) {
  out->clear();
  out->reserve(in.size());
  for (std::size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    if (c == '^') {
      if (i + 1 >= in.size() || in[i + 1] != 'A') {
        *err = "'^' must be followed by 'A' (write \\^ for a caret)";
        return false;
      }
      *out += '\x01';
      i++;
    } else if (c == '\\') {
      // A real NUL after the backslash also gives '\0', so the end-of-input branch below tests the
      // index, not `e`.
      char e = i + 1 < in.size() ? in[i + 1] : '\0';
      if (e == '\\' || e == '^') {
        *out += e;
        i++;
      } else if (e == 'x') {
        int hi = i + 2 < in.size() ? hex_value(in[i + 2]) : -1;
        int lo = i + 3 < in.size() ? hex_value(in[i + 3]) : -1;
        if (hi < 0 || lo < 0) {
          *err = "'\\x' must be followed by two hex digits";
          return false;
        }
        *out += char(hi << 4 | lo);
        // Skips 'x' and both digits; the loop steps past the last one. `\x41` gives 4 << 4 | 1 =
        // 0x41.
        i += 3;
      } else if (i + 1 >= in.size()) {
        *err = "'\\' at the end of a value (write \\\\ for a backslash)";
        return false;
      } else {
        *err = std::string("unknown escape '\\") + e + "' (use \\xHH, \\\\ or \\^)";
        return false;
      }
    } else {
      *out += c;
    }
  }
  return true;
}

std::string escape_text(const char* p, std::size_t n) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(n + n / 8);
  for (std::size_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    // Must precede the control range test, which would write 0x01 as `\x01`.
    if (c == 0x01) {
      s += "^A";
    } else if (c == '\\' || c == '^') {
      s += '\\';
      s += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      // Exactly two digits, as unescape_text reads: byte 0x0A then '1' becomes `\x0a1` and decodes
      // unambiguously.
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 0xF];
    } else {
      s += char(c);
    }
  }
  return s;
}
