#include "link/dupes_warning.h"

#include <cstdio>
#include <cstdlib>

#include "link/key_index.h"
#include "run/run_state.h"

namespace {

// Longest printed form of a key (with the space that a JAM value is printed
// after): every byte escaped as four characters.
constexpr std::size_t kEscapedKeySize = (kKeyMax + 1) * 4 + 1;

// True when the two bytes at `p` are a C1 control (U+0080..U+009F) written
// in UTF-8: 0xC2 followed by 0x80..0x9F.
bool utf8_c1_control(const unsigned char* p) { return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; }

// A MSGID comes from any poster in the network. A line feed or an escape
// sequence in it must not reach a terminal or a log as it stands: it could
// start a forged "ERROR:" line for the scripts that look for those, or
// drive the sysop's terminal. Bytes below 0x20, 0x7F, and both bytes of a
// C1 control written in UTF-8 (which some terminals act on) become \xHH;
// every other byte is copied as it is. Writes the NUL-terminated result to
// `out`.
void escape_key(const char* key, char (&out)[kEscapedKeySize]) {
  static const char kHex[] = "0123456789abcdef";
  std::size_t n = 0;
  int escape_next = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p && n + 5 <= kEscapedKeySize; ++p) {
    if (escape_next == 0 && utf8_c1_control(p)) escape_next = 2;
    if (escape_next > 0 || *p < 0x20 || *p == 0x7F) {
      out[n++] = '\\';
      out[n++] = 'x';
      out[n++] = kHex[*p >> 4];
      out[n++] = kHex[*p & 0xF];
      if (escape_next > 0) --escape_next;
    } else {
      out[n++] = char(*p);
    }
  }
  out[n] = '\0';
}

}  // namespace

// The value follows the colon directly; it normally begins with a space.
void print_dupes_warning(const char* path, int dupes, const char* msgid) {
  char printable[kEscapedKeySize];
  escape_key(msgid, printable);
  std::fprintf(stderr, "\nWARNING: (%s) %d MSGID dupes:%s\n", path, dupes, printable);
}

void print_dupes_warnings(const char* path, uint32_t count, KeyIndex& keys, bool lead_space) {
  if (quiet_run) return;
  char value[kKeyMax + 2] = " ";
  const std::size_t lead_size = lead_space ? 1 : 0;
  uint32_t* keepers = nullptr;
  std::size_t n = 0;
  if (!key_dupe_keepers(keys, &keepers, &n)) return;
  for (std::size_t k = 0; k < n; ++k) {
    const uint32_t i = keepers[k];
    if (i > count) continue;
    if (key_value(keys, i, value + lead_size) < 0) value[lead_size] = '\0';
    print_dupes_warning(path, int(key_dupes(keys, i)), value);
  }
  std::free(keepers);
}
