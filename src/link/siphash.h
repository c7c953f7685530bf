// SipHash (Aumasson and Bernstein, "SipHash: a fast short-input PRF", 2012):
// a keyed hash of short inputs, whose 128-bit key keeps anyone who does not
// know it from computing inputs that collide.
#ifndef KESTRAN_LINK_SIPHASH_H
#define KESTRAN_LINK_SIPHASH_H

#include <cstddef>
#include <cstdint>

// The 128-bit key: its first eight bytes as a little-endian word k0, the
// last eight as k1.
struct SipKey {
  uint64_t k0 = 0;
  uint64_t k1 = 0;
};

// SipHash-1-3 of the `len` bytes at `bytes` under `key`: one compression
// round per 8-byte word, three finalisation rounds. Never fails.
uint64_t siphash13(SipKey key, const void* bytes, std::size_t len);
// SipHash-2-4, the same function with two compression and four finalisation
// rounds: the parameters of the published test vectors, against which the
// shared rounds are checked. Never fails.
uint64_t siphash24(SipKey key, const void* bytes, std::size_t len);

#endif
