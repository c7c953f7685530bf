#include "link/key_index.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link/huge_page_advice.h"

namespace {

// The high half of a slot: the hash bits kept to tell most keys apart without their bytes.
constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ULL;

uint32_t slot_entry(uint64_t slot) { return uint32_t(slot); }

// The eight bytes at `p` as a little-endian word, on any host.
uint64_t load_word(const char* p, std::size_t n) {
  uint64_t w = 0;
  std::memcpy(&w, p, n);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w) >> (8 * (8 - n));
  return w;
}

// The MSGID of entry e as the area holds it now: read again (mode 2), the
// last "MSGID:" field of the control information for Squish, subfield 4
// for JAM. Returns its length, or -1 when the message cannot be read again.
int read_msgid_again(const KeyIndex& index, uint32_t e, char* buf) {
  MessageHandle* msg = message_open(index.area, kOpenReread, e);
  if (!msg) return -1;
  int len = -1;
  if (index.type == kJamAreaType) {
    if (message_subfield(msg, kJamMsgidSubfield, buf, kKeyMax + 1) >= 0) len = int(std::strlen(buf));
  }
  if (message_close(msg) == -1) return -1;
  return len;
}

// Whether entry e's MSGID value equals `key`.
bool holds_value(KeyIndex& index, uint32_t e, KeyBytes key) {
  const RecentKey& r = index.recent[e % kRecentKeys];
  if (r.entry == e) return r.len == key.len && std::memcmp(r.bytes, key.bytes, key.len) == 0;
  char buf[kKeyMax + 1];
  const int len = read_msgid_again(index, e, buf);
  return len >= 0 && std::size_t(len) == key.len && std::memcmp(buf, key.bytes, key.len) == 0;
}

// Slot of `key` (hash `hash`): the one holding the entry whose value equals
// it, or the free slot where it would go.
std::size_t find_slot(KeyIndex& index, KeyBytes key, uint64_t hash) {
  const uint64_t tag = hash & kTagMask;
  std::size_t pos = std::size_t(hash) & index.mask;
  for (;;) {
    const uint64_t slot = index.slots[pos];
    if (slot_entry(slot) == 0) return pos;
    if ((slot & kTagMask) == tag && holds_value(index, slot_entry(slot), key)) return pos;
    pos = (pos + 1) & index.mask;
  }
}

}  // namespace

// Eight bytes at a time, the last word zero-filled; the length is mixed in
// first, so that keys of different lengths never share their words. A final
// mix makes both the low bits that pick a slot and the high bits kept in it
// depend on every word.
uint64_t key_hash(KeyBytes key) {
  uint64_t h = 0xcbf29ce484222325ULL ^ key.len;
  for (std::size_t at = 0; at < key.len; at += 8) {
    const std::size_t n = key.len - at < 8 ? key.len - at : 8;
    h = (h ^ load_word(key.bytes + at, n)) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// Capacity a power of two of at least twice the count, so probe runs stay
// short; the slots and the duplicate counts in one zeroed block.
bool key_index_new(KeyIndex* index, AreaHandle* area, uint16_t type, uint32_t count) {
  const std::size_t wanted = std::size_t(count) * 2;
  std::size_t capacity = 1;
  while (capacity < wanted) capacity <<= 1;
  const std::size_t slot_bytes = capacity * sizeof(uint64_t);
  const std::size_t dupe_bytes = (std::size_t(count) + 1) * sizeof(uint32_t);
  void* block = std::calloc(1, slot_bytes + dupe_bytes);
  if (!block) return false;
  index->recent.reset(new (std::nothrow) RecentKey[kRecentKeys]());
  if (!index->recent) {
    std::free(block);
    return false;
  }
  advise_huge_pages(block, slot_bytes + dupe_bytes);
  index->area = area;
  index->type = type;
  index->count = count;
  index->slots = static_cast<uint64_t*>(block);
  index->mask = capacity - 1;
  index->dupes = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + slot_bytes);
  return true;
}

void key_index_free(KeyIndex* index) {
  std::free(index->slots);
  index->slots = nullptr;
  index->dupes = nullptr;
  index->recent.reset();
}

uint32_t key_keeper(KeyIndex& index, KeyBytes key) {
  return slot_entry(index.slots[find_slot(index, key, key_hash(key))]);
}

uint32_t key_enter(KeyIndex& index, uint32_t j, KeyBytes key) {
  const uint64_t hash = key_hash(key);
  const std::size_t pos = find_slot(index, key, hash);
  const uint32_t held = slot_entry(index.slots[pos]);
  index.slots[pos] = (hash & kTagMask) | j;
  if (held != 0) {
    index.dupes[j] = index.dupes[held] + 1;
    index.dupes[held] = 0;
  }
  RecentKey& r = index.recent[j % kRecentKeys];
  r.entry = j;
  r.len = uint8_t(key.len);
  std::memcpy(r.bytes, key.bytes, key.len);
  return held;
}

int key_value(KeyIndex& index, uint32_t e, char* buf) {
  const RecentKey& r = index.recent[e % kRecentKeys];
  if (r.entry == e) {
    std::memcpy(buf, r.bytes, r.len);
    buf[r.len] = '\0';
    return r.len;
  }
  return read_msgid_again(index, e, buf);
}
