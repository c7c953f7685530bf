// The generators' own pseudo-random source, a small splitmix64, so that the
// same seed gives the same areas on every platform.
#ifndef KESTRAN_TOOLS_AREA_GENERATOR_RANDOM_H
#define KESTRAN_TOOLS_AREA_GENERATOR_RANDOM_H

#include <cstdint>

// splitmix64 state.
struct Rng {
  uint64_t state;
};

// Next 64 pseudo-random bits. Never fails.
inline uint64_t next(Rng& r) {
  uint64_t z = (r.state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A number in 0..n-1 (n > 0). Never fails.
inline uint32_t below(Rng& r, uint32_t n) { return uint32_t(((next(r) >> 32) * n) >> 32); }

// True with probability p. Never fails.
inline bool chance(Rng& r, double p) { return double(next(r) >> 11) * 0x1.0p-53 < p; }

#endif
