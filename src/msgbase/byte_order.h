// Little-endian words at byte offsets of a buffer: how every field of both
// formats is stored on disk, whatever the host's byte order.
#ifndef KESTRAN_MSGBASE_BYTE_ORDER_H
#define KESTRAN_MSGBASE_BYTE_ORDER_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads a little-endian 32-bit word at byte offset `at` of `p`: one load on
// a little-endian host, byte by byte on any other.
inline uint32_t get_le32(const uint8_t* p, std::size_t at) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t v;
    std::memcpy(&v, p + at, sizeof v);
    return v;
  }
  return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
         uint32_t(p[at + 3]) << 24;
}

// Stores `v` as a little-endian 32-bit word at byte offset `at` of `p`.
inline void put_le32(uint8_t* p, std::size_t at, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p + at, &v, sizeof v);
    return;
  }
  p[at] = uint8_t(v);
  p[at + 1] = uint8_t(v >> 8);
  p[at + 2] = uint8_t(v >> 16);
  p[at + 3] = uint8_t(v >> 24);
}

#endif
