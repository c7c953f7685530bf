#include "link/key_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bench/crafted_keys.h"
#include "link/key_seed.h"
#include "link/siphash.h"

namespace {

using std::string;

// The key of the published examples: the bytes 00 01 .. 0f.
constexpr SipKey kVectorKey{0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};

// Secrets the tests choose, so that where each key goes is known.
const SipKey kSeeds[] = {{0, 0}, {1, 2}, {0x0123456789abcdefULL, 0xfedcba9876543210ULL}, {~0ULL, 7}};

// What the attacker aims every crafted value at, under the fixed hash.
constexpr uint64_t kTarget = 0x5eed5eed00c0ffeeULL;
constexpr std::size_t kCrafted = 2000;

// The crafted values of the tests, made once: the Squish form of a MSGID
// (a space after the colon is part of the value).
const std::vector<string>& crafted() {
  static const std::vector<string> keys = crafted_keys(" 2:5020/999 ", kCrafted * 2, kTarget);
  return keys;
}

// A plain MSGID value, as systems write them: an address and a serial.
string plain_key(uint32_t i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " 2:5020/%u %08x", 100 + i % 397, i * 0x9E3779B1u);
  return buf;
}

KeyBytes bytes_of(const string& s) { return KeyBytes{s.data(), s.size()}; }

string bytes_string(std::initializer_list<int> bytes) {
  string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

string counting_bytes(int n) {
  string s;
  for (int i = 0; i < n; ++i) s.push_back(char(i));
  return s;
}

// SipHash-2-4 of the bytes 00 01 .. n-1 under the key 00 01 .. 0f, from the
// paper's example (15 bytes) and the first vectors of its reference code.
struct VectorCase {
  int length;
  uint64_t hash;
};
const VectorCase kVectors[] = {
    {0, 0x726fdb47dd0e0e31ULL},
    {1, 0x74f839c593dc67fdULL},
    {8, 0x93f5f5799a932462ULL},
    {15, 0xa129ca6149be45e5ULL},
};

TEST(KeyHash, SipHashMatchesThePublishedVectors) {
  for (const VectorCase& c : kVectors) {
    const string m = counting_bytes(c.length);
    EXPECT_EQ(siphash24(kVectorKey, m.data(), m.size()), c.hash) << c.length << " bytes";
  }
}

// The key's hash is SipHash-1-3 of its bytes, keyed with the seed; the
// rounds differ from SipHash-2-4, the key enters from the first byte on, and
// the length counts (a zero byte more is another key).
TEST(KeyHash, KeyHashIsSipHash13UnderTheSeed) {
  const string m = counting_bytes(15);
  EXPECT_EQ(key_hash(kVectorKey, bytes_of(m)), siphash13(kVectorKey, m.data(), m.size()));
  EXPECT_NE(siphash13(kVectorKey, m.data(), m.size()), siphash24(kVectorKey, m.data(), m.size()));
  EXPECT_NE(key_hash(kVectorKey, bytes_of(m)), key_hash(SipKey{kVectorKey.k0 ^ 1, kVectorKey.k1}, bytes_of(m)));
  const SipKey top_bit{kVectorKey.k0, kVectorKey.k1 ^ (1ULL << 63)};
  EXPECT_NE(key_hash(kVectorKey, bytes_of(m)), key_hash(top_bit, bytes_of(m)));
  const string a = bytes_string({'a'}), a0 = bytes_string({'a', 0});
  EXPECT_NE(siphash13(kVectorKey, a.data(), a.size()), siphash13(kVectorKey, a0.data(), a0.size()));
  EXPECT_EQ(key_hash(kVectorKey, KeyBytes{}), siphash13(kVectorKey, "", 0));
}

// The attacker's model works: distinct printable values of one length, all
// with the one fixed hash, so that an index on the fixed hash would put
// every one of them in the same slot with the same tag.
TEST(KeyHash, CraftedKeysShareTheFixedHash) {
  const std::vector<string>& keys = crafted();
  ASSERT_EQ(keys.size(), kCrafted * 2);
  EXPECT_EQ(std::set<string>(keys.begin(), keys.end()).size(), keys.size());
  for (const string& k : keys) {
    ASSERT_EQ(k.size(), 24u);
    EXPECT_EQ(k.compare(0, 12, " 2:5020/999 "), 0) << k;
    EXPECT_TRUE(std::all_of(k.begin() + 12, k.end(), [](char c) { return c > ' ' && c < 0x7f; })) << k;
    EXPECT_EQ(fixed_key_hash(k.data(), k.size()), kTarget) << k;
  }
}

// Under every seed the crafted values have distinct hashes and fill the
// first slots of a small index as evenly as random ones would: a seed mixed
// into the result of the fixed hash would keep them all in one slot.
TEST(KeyHash, CraftedKeysSpreadUnderEverySeed) {
  constexpr uint64_t kSlots = 4096;
  for (const SipKey& seed : kSeeds) {
    std::set<uint64_t> hashes, tags;
    std::vector<int> load(kSlots);
    for (std::size_t i = 0; i < kCrafted; ++i) {
      const uint64_t h = key_hash(seed, bytes_of(crafted()[i]));
      hashes.insert(h);
      tags.insert(h >> 32);
      ++load[(uint64_t(uint32_t(h)) * kSlots) >> 32];
    }
    EXPECT_EQ(hashes.size(), kCrafted) << seed.k0;
    EXPECT_GE(tags.size(), kCrafted - 1) << seed.k0;
    EXPECT_LE(*std::max_element(load.begin(), load.end()), 7) << seed.k0;
  }
}

// Keys found to share their first slot under one seed (the top 16 bits of
// the slot half alike: one home slot in any index of up to 65,536 slots)
// are as many different slots under another.
TEST(KeyHash, KeysThatCollideUnderOneSeedDoNotUnderAnother) {
  constexpr std::size_t kWanted = 16;
  const SipKey found_under = kSeeds[2];
  const auto slot_bits = [](uint64_t h) { return uint32_t(h) >> 16; };
  const uint32_t aim = slot_bits(key_hash(found_under, bytes_of(plain_key(0))));
  std::vector<string> colliding;
  for (uint32_t i = 0; colliding.size() < kWanted; ++i) {
    const string k = plain_key(i);
    if (slot_bits(key_hash(found_under, bytes_of(k))) == aim) colliding.push_back(k);
  }
  for (const SipKey& seed : kSeeds) {
    std::set<uint32_t> slots;
    for (const string& k : colliding) slots.insert(slot_bits(key_hash(seed, bytes_of(k))));
    if (seed.k0 == found_under.k0 && seed.k1 == found_under.k1) {
      EXPECT_EQ(slots.size(), 1u);
    } else {
      EXPECT_EQ(slots.size(), kWanted) << seed.k0;
    }
  }
}

// Mean and largest probe count of a lookup for each key of `keys`.
struct ProbeFigures {
  double mean = 0;
  uint32_t most = 0;
};

ProbeFigures probes_of(KeyIndex& index, const std::vector<string>& keys) {
  ProbeFigures f;
  for (const string& k : keys) {
    const uint32_t p = key_probes(index, bytes_of(k));
    f.mean += p;
    f.most = std::max(f.most, p);
  }
  f.mean /= double(keys.size());
  return f;
}

// An area of 4,000 messages, every other one with a crafted MSGID, against
// one of plain MSGIDs alone: looking up an entered value, and one that is
// not there (a REPLY to a message of another area), costs about as many
// probes in both. On the fixed hash each crafted lookup would walk the
// crafted values before it, a thousand probes on average.
TEST(KeyHash, CraftedKeysProbeAboutAsOftenAsPlainOnes) {
  constexpr uint32_t kMessages = 2 * kCrafted;
  std::vector<string> plain_entered, plain_absent, crafted_entered, crafted_absent;
  for (uint32_t i = 0; i < kMessages; ++i) plain_absent.push_back(plain_key(kMessages + i));
  for (std::size_t i = 0; i < kCrafted; ++i) {
    crafted_entered.push_back(crafted()[i]);
    crafted_absent.push_back(crafted()[kCrafted + i]);
  }
  for (const SipKey& seed : kSeeds) {
    KeyIndex plain, mixed;
    ASSERT_TRUE(key_index_new_seeded(&plain, nullptr, kSquishAreaType, kMessages, seed));
    ASSERT_TRUE(key_index_new_seeded(&mixed, nullptr, kSquishAreaType, kMessages, seed));
    plain_entered.clear();
    std::vector<string> mixed_plain;
    for (uint32_t j = 1; j <= kMessages; ++j) {
      plain_entered.push_back(plain_key(j));
      ASSERT_EQ(key_enter(plain, j, bytes_of(plain_entered.back())), 0u);
      const string& k = j % 2 ? crafted_entered[j / 2] : plain_key(j);
      if (j % 2 == 0) mixed_plain.push_back(k);
      ASSERT_EQ(key_enter(mixed, j, bytes_of(k)), 0u);
    }
    const ProbeFigures base_in = probes_of(plain, plain_entered), base_out = probes_of(plain, plain_absent);
    const ProbeFigures in = probes_of(mixed, crafted_entered), out = probes_of(mixed, crafted_absent);
    const ProbeFigures plain_in = probes_of(mixed, mixed_plain);
    // Half full, linear probing: about 1.5 probes to find a key, 2.5 to miss.
    EXPECT_LT(base_in.mean, 2.0) << seed.k0;
    EXPECT_LT(base_out.mean, 3.5) << seed.k0;
    EXPECT_LT(in.mean, base_in.mean * 1.3) << seed.k0;
    EXPECT_LT(out.mean, base_out.mean * 1.3) << seed.k0;
    EXPECT_LT(plain_in.mean, base_in.mean * 1.3) << seed.k0;
    // The longest runs of a plain index of this size are a few dozen slots.
    EXPECT_LT(in.most, 64u) << seed.k0;
    EXPECT_LT(out.most, 64u) << seed.k0;
    key_index_free(&plain);
    key_index_free(&mixed);
  }
}

// One message's keys for the queue, and what running them must find.
struct QueueCase {
  int msgid;  // index into the values below, -1 for none
  int reply;
  bool wants_parent;
  uint32_t parent, held;
};

// Crafted values as MSGIDs, with duplicates and replies: the keepers, the
// parents and the duplicate counts are those of the values compared byte for
// byte, under every seed.
TEST(KeyHash, WhatTheIndexFindsDoesNotDependOnTheSeed) {
  const string values[] = {crafted()[0], crafted()[1], crafted()[2], crafted()[3], crafted()[4]};
  const QueueCase cases[] = {
      {0, -1, true, 0, 0},  // 1
      {1, 0, true, 1, 0},   // 2 answers 1
      {0, 1, true, 2, 1},   // 3 takes 1's value, answers 2
      {2, 0, true, 3, 0},   // 4 answers the keeper of value 0, 3
      {1, 4, true, 0, 2},   // 5 takes 2's value; its REPLY names no message
      {0, 2, true, 4, 3},   // 6 takes 3's value, answers 4
      {-1, 1, true, 5, 0},  // 7 answers 5
      {3, 0, false, 0, 0},  // 8 has a reply-to link already
  };
  const uint32_t n = uint32_t(std::size(cases));
  for (const SipKey& seed : kSeeds) {
    KeyIndex index;
    ASSERT_TRUE(key_index_new_seeded(&index, nullptr, kSquishAreaType, n, seed));
    for (uint32_t j = 1; j <= n; ++j) {
      const QueueCase& c = cases[j - 1];
      const KeyBytes msgid = c.msgid < 0 ? KeyBytes{} : bytes_of(values[c.msgid]);
      const KeyBytes reply = c.reply < 0 ? KeyBytes{} : bytes_of(values[c.reply]);
      ASSERT_FALSE(key_queue_push(index, j, msgid, reply, c.wants_parent));
    }
    KeyOutcome out[kKeyQueue];
    ASSERT_EQ(key_queue_run(index, out), n);
    for (uint32_t j = 1; j <= n; ++j) {
      const QueueCase& c = cases[j - 1];
      EXPECT_EQ(out[j - 1].entry, j);
      EXPECT_EQ(out[j - 1].parent, c.parent) << j;
      EXPECT_EQ(out[j - 1].held, c.held) << j;
      EXPECT_EQ(out[j - 1].keeps, c.msgid >= 0) << j;
    }
    uint32_t* keepers = nullptr;
    std::size_t count = 0;
    ASSERT_TRUE(key_dupe_keepers(index, &keepers, &count));
    EXPECT_EQ(std::vector<uint32_t>(keepers, keepers + count), (std::vector<uint32_t>{6, 5}));
    std::free(keepers);
    EXPECT_EQ(key_dupes(index, 6), 2u);
    EXPECT_EQ(key_dupes(index, 5), 1u);
    EXPECT_EQ(key_keeper(index, bytes_of(values[0])), 6u);
    EXPECT_EQ(key_keeper(index, bytes_of(values[3])), 8u);
    EXPECT_EQ(key_keeper(index, bytes_of(values[4])), 0u);
    key_index_free(&index);
  }
}

// Every index draws its own secret, and the one it was given stays its own.
TEST(KeyHash, EachIndexHasItsOwnSecret) {
  KeyIndex a, b, c;
  ASSERT_TRUE(key_index_new(&a, nullptr, kSquishAreaType, 1));
  ASSERT_TRUE(key_index_new(&b, nullptr, kJamAreaType, 1));
  ASSERT_TRUE(key_index_new_seeded(&c, nullptr, kSquishAreaType, 1, kSeeds[2]));
  EXPECT_FALSE(a.seed.k0 == b.seed.k0 && a.seed.k1 == b.seed.k1);
  EXPECT_EQ(c.seed.k0, kSeeds[2].k0);
  EXPECT_EQ(c.seed.k1, kSeeds[2].k1);
  key_index_free(&a);
  key_index_free(&b);
  key_index_free(&c);
}

// The key of last resort changes with each of its inputs alone.
TEST(KeyHash, FallbackSeedChangesWithEachInput) {
  const uint64_t inputs[][3] = {
      {1000, 42, 0x7ffd0000}, {1001, 42, 0x7ffd0000}, {1000, 43, 0x7ffd0000},
      {1000, 42, 0x7ffd0008}, {0, 0, 0},              {1ULL << 63, 42, 0x7ffd0000},
  };
  std::set<std::pair<uint64_t, uint64_t>> seen;
  for (const auto& in : inputs) {
    const SipKey k = fallback_key_seed(in[0], in[1], in[2]);
    seen.insert({k.k0, k.k1});
    EXPECT_NE(k.k0, k.k1);
  }
  EXPECT_EQ(seen.size(), std::size(inputs));
  const SipKey fresh = fresh_key_seed(), again = fresh_key_seed();
  EXPECT_FALSE(fresh.k0 == again.k0 && fresh.k1 == again.k1);
}

}  // namespace
