// An attacker's model of the key index: the fixed hash that KESTRAN used
// before its hash was keyed, and MSGID values made by inverting it so that
// they all share one hash. The benchmark of crafted areas and the tests of
// the key index use them; the program never does.
#ifndef KESTRAN_BENCH_CRAFTED_KEYS_H
#define KESTRAN_BENCH_CRAFTED_KEYS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fixed, unkeyed key hash of earlier builds: eight bytes at a time, the
// length mixed in first, each step and the final mix invertible. Never fails.
uint64_t fixed_key_hash(const char* bytes, std::size_t len);

// `count` distinct values of 24 printable bytes that begin with `prefix`
// (at most 12 bytes) and all have the fixed hash `target`: the bytes after
// the prefix up to the last word are varied until the last word that the
// inverted hash asks for is printable. Never fails.
std::vector<std::string> crafted_keys(const std::string& prefix, std::size_t count, uint64_t target);

#endif
