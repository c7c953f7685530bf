// Fuzz target: parse_control_info on arbitrary 2048-byte buffers.
//
// The input fills a heap buffer of exactly 2048 bytes (a shorter input is
// padded with NULs, a longer one cut), so that AddressSanitizer sees any
// access past its end. After the parse: the buffer differs from the input
// only where a 0x01 before the input's first NUL became a NUL, and both keys
// are exactly the values of a small model of the rules, written apart from
// the parser. A failed check prints what failed and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "link/control_info.h"

namespace {

// Largest position at which a field is still examined.
constexpr std::size_t kLastFieldStart = 2040;
// Longest value a key keeps.
constexpr std::size_t kModelKeyMax = 127;

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz_control_info: %s\n", what);
  std::abort();
}

// The values the rules give: the text is the input up to its first NUL (all
// of it when there is none); every 0x01 in it ends a field and starts the
// next; a field that starts no later than position 2040 and begins with
// "MSGID:" or "REPLY:" gives that name the rest of the field, cut to 127
// bytes; the last such field of a name wins, an empty one too.
struct Model {
  std::string msgid;
  std::string reply;
};

Model model_of(const char* in) {
  const std::string text(in, strnlen(in, kControlBufferSize));
  Model m;
  for (std::size_t start = 0; start < text.size() && start <= kLastFieldStart;) {
    const std::size_t soh = text.find('\x01', start);
    const std::string field = text.substr(start, soh == std::string::npos ? std::string::npos : soh - start);
    if (field.rfind("MSGID:", 0) == 0) m.msgid = field.substr(6, kModelKeyMax);
    if (field.rfind("REPLY:", 0) == 0) m.reply = field.substr(6, kModelKeyMax);
    if (soh == std::string::npos) break;
    start = soh + 1;
  }
  return m;
}

// Checks that `key` lies inside the buffer at `buf`, is at most kKeyMax bytes and holds exactly `want` (no key
// at all for an empty `want` may also be none).
void check_key(const KeyBytes& key, const char* buf, const std::string& want, const char* what) {
  if (!key.bytes) {
    if (!want.empty()) fail(what);
    return;
  }
  if (key.len > kModelKeyMax) fail("key longer than 127 bytes");
  if (key.bytes < buf || key.bytes + key.len > buf + kControlBufferSize) fail("key outside the buffer");
  if (want != std::string(key.bytes, key.len)) fail(what);
}

}  // namespace

// Parses one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::unique_ptr<char[]> buf(new char[kControlBufferSize]);
  std::unique_ptr<char[]> in(new char[kControlBufferSize]);
  const std::size_t n = size < kControlBufferSize ? size : kControlBufferSize;
  std::memcpy(in.get(), data, n);
  std::memset(in.get() + n, 0, kControlBufferSize - n);
  std::memcpy(buf.get(), in.get(), kControlBufferSize);

  const ControlKeys keys = parse_control_info(buf.get());

  const std::size_t stop = strnlen(in.get(), kControlBufferSize);
  for (std::size_t i = 0; i < kControlBufferSize; ++i) {
    if (buf[i] == in[i]) continue;
    if (i >= stop || in[i] != '\x01' || buf[i] != '\0') fail("buffer changed other than a field end");
  }
  const Model want = model_of(in.get());
  check_key(keys.msgid, buf.get(), want.msgid, "MSGID value differs from the model");
  check_key(keys.reply, buf.get(), want.reply, "REPLY value differs from the model");
  return 0;
}
