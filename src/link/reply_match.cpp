#include "link/reply_match.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/dupes_warning.h"
#include "link/huge_page_advice.h"
#include "link/reply_match_nested.h"
#include "run/run_state.h"

namespace {

// A hash index over the msgid keys of one table: open addressing with
// linear probing, capacity a power of two of at least twice the entry
// count, so probe runs stay short. A slot holds an entry number in its low
// 32 bits (0 marks a free slot) and 32 further bits of the key's hash in its
// high bits, so that a probe past another key rarely has to look at that
// key in the table. Beside the slots, in the same block, one duplicate
// counter per entry number. The whole index is one allocation per area.
struct MsgidIndex {
  uint64_t* slots;    // mask + 1 slots
  std::size_t mask;   // capacity - 1
  uint32_t* dupes;    // count + 1 counters: lower entries that held the keeper's msgid
};

// Allocates a zeroed index for entries 1..count. Returns true, or false when
// it cannot be sized or had (nothing is then allocated).
bool index_new(MsgidIndex* index, uint32_t count) {
  const std::size_t wanted = std::size_t(count) * 2;
  if (wanted / 2 != count) return false;
  std::size_t capacity = 1;
  while (capacity < wanted) {
    if (capacity > SIZE_MAX / 2) return false;
    capacity <<= 1;
  }
  if (capacity > SIZE_MAX / sizeof(uint64_t)) return false;
  const std::size_t slot_bytes = capacity * sizeof(uint64_t);
  const std::size_t dupe_bytes = (std::size_t(count) + 1) * sizeof(uint32_t);
  if (slot_bytes + dupe_bytes < slot_bytes) return false;
  void* block = std::calloc(1, slot_bytes + dupe_bytes);
  if (!block) return false;
  advise_huge_pages(block, slot_bytes + dupe_bytes);
  index->slots = static_cast<uint64_t*>(block);
  index->mask = capacity - 1;
  index->dupes = reinterpret_cast<uint32_t*>(static_cast<char*>(block) + slot_bytes);
  return true;
}

// Releases the index's block.
void index_free(MsgidIndex* index) { std::free(index->slots); }

// Bytes of a key field of the table (msgid and reply have the same size).
constexpr std::size_t kKeyField = sizeof(LinkEntry::msgid);
static_assert(sizeof(LinkEntry::reply) == kKeyField && kKeyField % 8 == 0);

// The eight bytes at `p` as a little-endian word, on any host.
inline uint64_t load_word(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

// Hash of the NUL-terminated key that fills the start of a key field of the
// table, taken eight bytes at a time: each word is mixed in whole, and the
// word that holds the terminating NUL is mixed in with the NUL and every
// byte after it set to 0, so the hash depends on the key's bytes alone,
// whatever stands behind its NUL. A key field always holds a NUL, so no
// word is read outside it. A final mix makes both the low bits that pick a
// slot and the high bits kept in it depend on every word.
uint64_t key_hash(const char* key) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t at = 0; at < kKeyField; at += 8) {
    uint64_t w = load_word(key + at);
    // The lowest set bit of `zero` marks the word's first NUL byte (bits
    // above it may be false marks, which the mask below never keeps).
    const uint64_t zero = (w - kOnes) & ~w & kHighs;
    if (zero != 0) w &= ((zero & -zero) >> 7) - 1;
    h = (h ^ w) * 0x9E3779B97F4A7C15ULL;
    h ^= h >> 29;
    if (zero != 0) break;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  return h;
}

// Entry number held by a slot; 0 for a free slot.
inline uint32_t slot_entry(uint64_t slot) { return uint32_t(slot); }

// Slot of a key with hash `hash`: the one holding an entry whose msgid
// equals `key`, or the free slot where such an entry would go.
std::size_t find_slot(const MsgidIndex& index, const LinkEntry* table, const char* key, uint64_t hash) {
  const uint64_t tag = hash & 0xFFFFFFFF00000000ULL;
  std::size_t pos = std::size_t(hash) & index.mask;
  for (;;) {
    const uint64_t slot = index.slots[pos];
    if (slot_entry(slot) == 0) return pos;
    if ((slot & 0xFFFFFFFF00000000ULL) == tag && std::strcmp(table[slot_entry(slot)].msgid, key) == 0) return pos;
    pos = (pos + 1) & index.mask;
  }
}

// Entries handled per batch: the index slots (and parents) of a batch are
// prefetched together before any of them is used, so that their cache
// misses overlap instead of coming one after another.
constexpr uint32_t kBatch = 32;

// Makes the slot value for entry `i` with key hash `hash`.
inline uint64_t make_slot(uint32_t i, uint64_t hash) { return (hash & 0xFFFFFFFF00000000ULL) | i; }

// Visits entries from count down to 1: the first holder of a msgid value
// met is the highest-numbered one and becomes its keeper in the index; a
// later (lower) holder of the same value is counted on the keeper and has
// its msgid emptied. The warnings follow in descending keeper order, which
// is the order in which a nested scan from the top would print them.
void remove_duplicate_msgids(MsgidIndex& index, LinkEntry* table, const char* path, uint32_t count) {
  for (uint32_t top = count; top >= 1;) {
    const uint32_t n = top < kBatch ? top : kBatch;
    uint64_t hashes[kBatch];
    for (uint32_t b = 0; b < n; ++b) {
      const char* key = table[top - b].msgid;
      hashes[b] = key[0] == '\0' ? 0 : key_hash(key);
      if (key[0] != '\0') __builtin_prefetch(&index.slots[std::size_t(hashes[b]) & index.mask]);
    }
    for (uint32_t b = 0; b < n; ++b) {
      const uint32_t i = top - b;
      char* key = table[i].msgid;
      if (key[0] == '\0') continue;
      const std::size_t pos = find_slot(index, table, key, hashes[b]);
      if (index.slots[pos] == 0) {
        index.slots[pos] = make_slot(i, hashes[b]);
      } else {
        ++index.dupes[slot_entry(index.slots[pos])];
        key[0] = '\0';
      }
    }
    top -= n;
  }
  for (uint32_t i = count; i >= 1; --i) {
    if (index.dupes[i] > 0) {
      print_dupes_warning(path, int(index.dupes[i]), table[i].msgid);
    }
  }
}

// True when entry `j` is a candidate reply: present, not yet linked, with a REPLY value.
inline bool wants_parent(const LinkEntry& e) { return e.present && e.replyto == 0 && e.reply[0] != '\0'; }

// After remove_duplicate_msgids every non-empty msgid is unique, so a reply
// has at most one parent and parents do not compete. Visiting the candidate
// replies j from count down to 1 hands each parent its candidates highest
// first, as a per-parent scan from the top does. A present j with replyto 0
// takes the first free slot (0..8) of the present, lower-numbered parent
// whose msgid equals its reply; a parent with those slots taken gets no more.
// A j whose unique id one of the parent's slots already holds (a run that
// was stopped between rewriting the parent and rewriting its reply leaves
// that behind) takes no second slot: it only gets its replyto, also when
// the parent's slots are all taken.
void link_replies(const MsgidIndex& index, LinkEntry* table, uint32_t count) {
  for (uint32_t top = count; top >= 1;) {
    const uint32_t n = top < kBatch ? top : kBatch;
    uint64_t hashes[kBatch];
    for (uint32_t b = 0; b < n; ++b) {
      const LinkEntry& reply = table[top - b];
      hashes[b] = wants_parent(reply) ? key_hash(reply.reply) : 0;
      if (hashes[b] != 0) __builtin_prefetch(&index.slots[std::size_t(hashes[b]) & index.mask]);
    }
    // The slots are in cache now; the entry in a reply's home slot is
    // almost always its parent, so fetch that entry's key and slots too.
    for (uint32_t b = 0; b < n; ++b) {
      if (hashes[b] == 0) continue;
      const uint32_t p = slot_entry(index.slots[std::size_t(hashes[b]) & index.mask]);
      __builtin_prefetch(table[p].msgid);
      __builtin_prefetch(table[p].replies, 1);
    }
    for (uint32_t b = 0; b < n; ++b) {
      const uint32_t j = top - b;
      LinkEntry& reply = table[j];
      if (!wants_parent(reply)) continue;
      const uint32_t p = slot_entry(index.slots[find_slot(index, table, reply.reply, hashes[b])]);
      if (p == 0 || p >= j) continue;
      LinkEntry& parent = table[p];
      if (!parent.present) continue;
      link_to_parent(parent, reply, j);
    }
    top -= n;
  }
}

}  // namespace

// This runs in expected linear time through a hash index taken in one
// allocation; when that allocation fails, the nested scans give the same result
// in quadratic time.
void match_replies(LinkEntry* table, const char* path, uint32_t count) {
  std::printf(clear_links ? "%-30s Clear\r" : "%-30s Link\r", path);
  std::fflush(stdout);

  if (clear_links) {
    for (uint32_t i = count; i >= 1; --i) {
      table[i].replyto = 0;
      std::memset(table[i].replies, 0, sizeof table[i].replies);
    }
    return;
  }

  MsgidIndex index;
  if (!index_new(&index, count)) {
    remove_duplicate_msgids_nested(table, path, count);
    link_replies_nested(table, count);
    return;
  }
  remove_duplicate_msgids(index, table, path, count);
  link_replies(index, table, count);
  index_free(&index);
}
