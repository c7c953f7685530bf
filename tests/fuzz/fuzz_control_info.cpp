// Fuzz target: parse_control_info on arbitrary 2048-byte buffers.
//
// The input fills a heap buffer of exactly 2048 bytes (a shorter input is
// padded with NULs, a longer one cut), so that AddressSanitizer sees any
// access past its end. After the parse: both keys end with a NUL inside their
// 128 bytes; the buffer differs from the input only where a 0x01 before the
// input's first NUL became a NUL; and a non-empty key is the complete value
// (or its first 127 bytes) of a "MSGID:" or "REPLY:" field that starts at the
// front or after a 0x01, no later than position 2040, before the first NUL. A
// failed check prints what failed and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "link/control_info.h"
#include "link/link_table.h"

namespace {

// Largest position at which a field is still examined.
constexpr std::size_t kLastFieldStart = 2040;

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_control_info: %s\n", what);
  std::abort();
}

// True when `key` (NUL-terminated, at most 127 bytes) is the value of a field
// named `name` in the original buffer `in` whose first NUL is at `stop`
// (kControlSize when none): the field starts at 0 or after a 0x01, at most at
// position 2040 and before `stop`, and its value either equals `key` (the
// field ends right after it) or begins with it when `key` is 127 bytes long.
bool is_field_value(const char* in, std::size_t stop, const char* name, const char* key) {
  const std::size_t len = std::strlen(key);
  for (std::size_t p = 0; p <= kLastFieldStart && p < stop; ++p) {
    if (p > 0 && in[p - 1] != '\x01') continue;
    const std::size_t value_at = p + 6;
    if (value_at + len > kControlSize || value_at + len > stop) continue;
    if (std::memcmp(in + p, name, 6) != 0 || std::memcmp(in + value_at, key, len) != 0) continue;
    if (std::memchr(in + value_at, '\x01', len)) continue;
    const std::size_t end = value_at + len;
    if (len == sizeof(LinkEntry::msgid) - 1 || end == kControlSize || in[end] == '\x01' || in[end] == '\0')
      return true;
  }
  return false;
}

// Checks one key of the entry as described at the top.
void check_key(const char* key, const char* in, std::size_t stop, const char* name) {
  if (!std::memchr(key, 0, sizeof(LinkEntry::msgid))) fail("key without a NUL in its 128 bytes");
  if (key[0] != 0 && !is_field_value(in, stop, name, key)) fail("key is not the value of such a field");
}

}  // namespace

// Parses one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> buf(new char[kControlSize]);
  std::unique_ptr<char[]> in(new char[kControlSize]);
  const std::size_t n = size < kControlSize ? size : kControlSize;
  std::memcpy(in.get(), data, n);
  std::memset(in.get() + n, 0, kControlSize - n);
  std::memcpy(buf.get(), in.get(), kControlSize);

  LinkEntry entry;
  std::memset(&entry, 0, sizeof entry);
  parse_control_info(buf.get(), &entry);

  const void* nul = std::memchr(in.get(), 0, kControlSize);
  const std::size_t stop = nul ? std::size_t(static_cast<const char*>(nul) - in.get()) : kControlSize;
  for (std::size_t i = 0; i < kControlSize; ++i) {
    if (buf[i] == in[i]) continue;
    if (i >= stop || in[i] != '\x01' || buf[i] != '\0') fail("buffer changed other than a field end");
  }
  check_key(entry.msgid, in.get(), stop, "MSGID:");
  check_key(entry.reply, in.get(), stop, "REPLY:");
  return 0;
}
