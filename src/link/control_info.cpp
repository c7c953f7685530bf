#include "link/control_info.h"

#include <cstring>

namespace {

// Longest value kept; the 128th byte of a key stays its terminating NUL.
constexpr std::size_t kKeyMax = sizeof(LinkEntry::msgid) - 1;
// A field that starts after this position is not examined.
constexpr std::size_t kLastFieldStart = 2040;
// Length of the field names "MSGID:" and "REPLY:".
constexpr std::size_t kNameLen = 6;

// Replaces `key` with the `len` bytes at `value`, cut to 127 bytes and NUL-filled to the end.
void store_value(char* key, const char* value, std::size_t len) {
  if (len > kKeyMax) len = kKeyMax;
  std::memcpy(key, value, len);
  std::memset(key + len, 0, sizeof(LinkEntry::msgid) - len);
}

}  // namespace

void parse_control_info(char* buf, LinkEntry* entry) {
  if (buf[0] == '\0') return;
  // The text ends at its first NUL, or at the end of the buffer without one.
  const std::size_t end = strnlen(buf, kControlBufferSize);
  std::size_t i = 0;
  for (;;) {
    if (i > kLastFieldStart) return;
    const void* soh = std::memchr(buf + i, '\x01', end - i);
    const std::size_t j = soh ? std::size_t(static_cast<const char*>(soh) - buf) : end;
    // The field is buf[i .. j-1]; j == end means it is the last one.
    const bool last = j == end;
    if (!last) buf[j] = '\0';
    const std::size_t field_len = j - i;
    if (field_len >= kNameLen) {
      if (std::memcmp(buf + i, "MSGID:", kNameLen) == 0) {
        store_value(entry->msgid, buf + i + kNameLen, field_len - kNameLen);
      } else if (std::memcmp(buf + i, "REPLY:", kNameLen) == 0) {
        store_value(entry->reply, buf + i + kNameLen, field_len - kNameLen);
      }
    }
    if (last) return;
    i = j + 1;
    if (i == end) return;
  }
}
