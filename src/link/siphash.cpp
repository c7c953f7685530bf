#include "link/siphash.h"

#include <bit>
#include <cstring>

namespace {

// The initial state is the key XORed with these words ("somepseudorandomlygeneratedbytes").
constexpr uint64_t kInit0 = 0x736f6d6570736575ULL;
constexpr uint64_t kInit1 = 0x646f72616e646f6dULL;
constexpr uint64_t kInit2 = 0x6c7967656e657261ULL;
constexpr uint64_t kInit3 = 0x7465646279746573ULL;
// XORed into v2 before the finalisation rounds.
constexpr uint64_t kFinal = 0xff;

struct SipState {
  uint64_t v0, v1, v2, v3;
};

inline void sip_round(SipState& s) {
  s.v0 += s.v1;
  s.v1 = std::rotl(s.v1, 13);
  s.v1 ^= s.v0;
  s.v0 = std::rotl(s.v0, 32);
  s.v2 += s.v3;
  s.v3 = std::rotl(s.v3, 16);
  s.v3 ^= s.v2;
  s.v0 += s.v3;
  s.v3 = std::rotl(s.v3, 21);
  s.v3 ^= s.v0;
  s.v2 += s.v1;
  s.v1 = std::rotl(s.v1, 17);
  s.v1 ^= s.v2;
  s.v2 = std::rotl(s.v2, 32);
}

// The eight bytes at `p` as a little-endian word, on any host.
inline uint64_t load_le(const unsigned char* p) {
  uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// The `n` bytes (fewer than 8) at `p` as a little-endian word, byte by byte:
// a copy of a length known only at run time would be a library call.
inline uint64_t load_le_tail(const unsigned char* p, std::size_t n) {
  uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (8 * i);
  return w;
}

inline void compress(SipState& s, uint64_t m, int rounds) {
  s.v3 ^= m;
  for (int r = 0; r < rounds; ++r) sip_round(s);
  s.v0 ^= m;
}

// The key enters the state before the first byte of the input. Each full
// word of the input is compressed in turn; the last block holds the bytes
// left over and, in its top byte, the input's length modulo 256.
template <int kCompressRounds, int kFinalRounds>
uint64_t siphash(SipKey key, const void* bytes, std::size_t len) {
  SipState s{key.k0 ^ kInit0, key.k1 ^ kInit1, key.k0 ^ kInit2, key.k1 ^ kInit3};
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  const std::size_t full = len & ~std::size_t(7);
  for (std::size_t at = 0; at < full; at += 8) compress(s, load_le(p + at), kCompressRounds);
  compress(s, load_le_tail(p + full, len - full) | uint64_t(len) << 56, kCompressRounds);
  s.v2 ^= kFinal;
  for (int r = 0; r < kFinalRounds; ++r) sip_round(s);
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

uint64_t siphash13(SipKey key, const void* bytes, std::size_t len) { return siphash<1, 3>(key, bytes, len); }

uint64_t siphash24(SipKey key, const void* bytes, std::size_t len) { return siphash<2, 4>(key, bytes, len); }
