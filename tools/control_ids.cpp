// Finds the MSGID and REPLY values in control information. A field is the
// run of bytes after a 0x01 up to the next 0x01 or NUL (the first field may
// have no 0x01 in front of it); a name counts only at the very start of a
// field, in upper case with its colon, and the value is every byte after the
// colon, leading space included. The last field of a name wins, even an
// empty one. The buffer is only read, never changed.
#include "control_ids.h"

#include <cstring>

namespace {

constexpr char kFieldStart = '\x01';

// The value of the field [b, e) when it starts with the six bytes of `name`; sets `*hit`.
std::string_view field_value(const char* b, const char* e, const char* name, bool* hit) {
  std::size_t len = std::size_t(e - b);
  *hit = len >= 6 && std::memcmp(b, name, 6) == 0;
  if (!*hit) return {};
  std::size_t n = len - 6 < kControlIdMax ? len - 6 : kControlIdMax;
  return std::string_view(b + 6, n);
}

}  // namespace

ControlIds extract_control_ids(const char* ctrl, std::size_t size) {
  ControlIds ids;
  std::size_t end = strnlen(ctrl, size);
  std::size_t i = 0;
  while (i < end && i <= kControlLastFieldStart) {
    const char* f = ctrl + i;
    const char* stop = static_cast<const char*>(std::memchr(f, kFieldStart, end - i));
    std::size_t j = stop ? std::size_t(stop - ctrl) : end;
    bool hit = false;
    std::string_view v = field_value(f, ctrl + j, "MSGID:", &hit);
    if (hit) {
      ids.msgid = v;
    } else {
      v = field_value(f, ctrl + j, "REPLY:", &hit);
      if (hit) ids.reply = v;
    }
    i = j + 1;
  }
  return ids;
}
