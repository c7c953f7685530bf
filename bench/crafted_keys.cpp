#include "crafted_keys.h"

#include <cstring>

namespace {

constexpr uint64_t kBasis = 0xcbf29ce484222325ULL;
constexpr uint64_t kWordFactor = 0x9E3779B97F4A7C15ULL;
constexpr uint64_t kFinalFactor = 0xff51afd7ed558ccdULL;
// Every crafted value is three words long; the last one is solved for.
constexpr std::size_t kCraftedLength = 24;
constexpr std::size_t kSolvedAt = 16;
// Bytes a crafted value is made of: printable ASCII without the space.
constexpr unsigned char kFirstPrintable = 0x21;
constexpr unsigned kPrintables = 94;

uint64_t load_word(const char* p, std::size_t n) {
  uint64_t w = 0;
  for (std::size_t i = 0; i < n; ++i) w |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}

// The state after each word, before the final mix.
uint64_t mix_word(uint64_t h, uint64_t w) {
  h = (h ^ w) * kWordFactor;
  return h ^ (h >> 29);
}

uint64_t final_mix(uint64_t h) {
  h ^= h >> 33;
  h *= kFinalFactor;
  return h ^ (h >> 33);
}

// The inverse of an odd factor modulo 2^64 (Newton's iteration doubles the
// correct low bits each step).
uint64_t inverse_factor(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// x ^ (x >> s) undone, for any shift s from 1 to 63.
uint64_t undo_shift_xor(uint64_t y, int s) {
  uint64_t x = y;
  for (int k = s; k < 64; k += s) x = y ^ (x >> s);
  return x;
}

uint64_t undo_final_mix(uint64_t h) {
  h = undo_shift_xor(h, 33);
  h *= inverse_factor(kFinalFactor);
  return undo_shift_xor(h, 33);
}

bool printable_word(uint64_t w) {
  for (int i = 0; i < 8; ++i) {
    const unsigned char b = uint8_t(w >> (8 * i));
    if (b < kFirstPrintable || b >= kFirstPrintable + kPrintables) return false;
  }
  return true;
}

}  // namespace

uint64_t fixed_key_hash(const char* bytes, std::size_t len) {
  uint64_t h = kBasis ^ len;
  for (std::size_t at = 0; at < len; at += 8) h = mix_word(h, load_word(bytes + at, len - at < 8 ? len - at : 8));
  return final_mix(h);
}

// The state before the last word's step must be the one that the final mix
// turns into `target`; undoing the step gives the word for each prefix.
std::vector<std::string> crafted_keys(const std::string& prefix, std::size_t count, uint64_t target) {
  const uint64_t last_state = undo_shift_xor(undo_final_mix(target), 29) * inverse_factor(kWordFactor);
  std::vector<std::string> keys;
  std::string key(kCraftedLength, '!');
  std::memcpy(key.data(), prefix.data(), prefix.size());
  for (uint64_t variant = 0; keys.size() < count; ++variant) {
    uint64_t v = variant;
    for (std::size_t i = prefix.size(); i < kSolvedAt; ++i, v /= kPrintables) {
      key[i] = char(kFirstPrintable + v % kPrintables);
    }
    uint64_t h = kBasis ^ kCraftedLength;
    for (std::size_t at = 0; at < kSolvedAt; at += 8) h = mix_word(h, load_word(key.data() + at, 8));
    const uint64_t w = last_state ^ h;
    if (!printable_word(w)) continue;
    for (std::size_t i = 0; i < 8; ++i) key[kSolvedAt + i] = char(uint8_t(w >> (8 * i)));
    keys.push_back(key);
  }
  return keys;
}
