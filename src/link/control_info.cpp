#include "link/control_info.h"

#include <cstring>

namespace {

// A field that starts after this position is not examined.
constexpr std::size_t kLastFieldStart = 2040;
// Length of the field names "MSGID:" and "REPLY:".
constexpr std::size_t kNameLen = 6;

// The `len` bytes at `value` as a key, cut to kKeyMax bytes.
KeyBytes key_of(const char* value, std::size_t len) { return KeyBytes{value, len < kKeyMax ? len : kKeyMax}; }

}  // namespace

ControlKeys parse_control_info(char* buf) {
  ControlKeys keys;
  if (buf[0] == '\0') return keys;
  // The text ends at its first NUL, or at the end of the buffer without one.
  const std::size_t end = strnlen(buf, kControlBufferSize);
  std::size_t i = 0;
  for (;;) {
    if (i > kLastFieldStart) return keys;
    const void* soh = std::memchr(buf + i, '\x01', end - i);
    const std::size_t j = soh ? std::size_t(static_cast<const char*>(soh) - buf) : end;
    // The field is buf[i .. j-1]; j == end means it is the last one.
    const bool last = j == end;
    if (!last) buf[j] = '\0';
    const std::size_t field_len = j - i;
    if (field_len >= kNameLen) {
      if (std::memcmp(buf + i, "MSGID:", kNameLen) == 0) {
        keys.msgid = key_of(buf + i + kNameLen, field_len - kNameLen);
      } else if (std::memcmp(buf + i, "REPLY:", kNameLen) == 0) {
        keys.reply = key_of(buf + i + kNameLen, field_len - kNameLen);
      }
    }
    if (last) return keys;
    i = j + 1;
    if (i == end) return keys;
  }
}
