#include "link/key_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link/control_info.h"
#include "link/huge_page_advice.h"
#include "link/key_seed.h"
#include "msgbase/jam_links.h"

namespace {

// The high half of a slot: the hash bits kept to tell most keys apart without their bytes.
constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ULL;

uint32_t slot_entry(uint64_t slot) { return uint32_t(slot); }

// The slot a hash is looked for first: the low 32 bits scaled to the
// capacity (the high ones are the tag).
std::size_t home_slot(const KeyIndex& index, uint64_t hash) {
  return std::size_t((uint64_t(uint32_t(hash)) * index.capacity) >> 32);
}

// The MSGID of entry e as the area holds it now, into `buf` with a NUL: read
// again (mode 2), the last "MSGID:" field of the control information for
// Squish, subfield 4 for JAM. Returns its length, or -1 when the message
// cannot be read again or has no MSGID.
int read_msgid_again(const KeyIndex& index, uint32_t e, char* buf) {
  MessageHandle* msg = message_open(index.area, kOpenReread, e);
  if (!msg) return -1;
  int len = -1;
  if (index.type == kJamAreaType) {
    if (message_subfield(msg, kJamMsgidSubfield, buf, kKeyMax + 1) >= 0) len = int(std::strlen(buf));
  } else {
    char control[kControlBufferSize];
    if (message_read(msg, nullptr, 0, 0, nullptr, kControlBufferSize, control) == 0) {
      const KeyBytes msgid = parse_control_info(control).msgid;
      if (msgid.bytes) {
        std::memcpy(buf, msgid.bytes, msgid.len);
        len = int(msgid.len);
      }
    }
  }
  if (len >= 0) buf[len] = '\0';
  if (message_close(msg) == -1) return -1;
  return len;
}

// The bytes of entry e's MSGID value as the ring keeps them, with their
// length in `*len`; null when the ring keeps no value of e (none entered, or
// another entry's value or later bytes took its place).
const char* recent_value(const KeyIndex& index, uint32_t e, std::size_t* len) {
  const RecentKey& r = index.recent[e % kRecentKeys];
  if (r.entry != e || index.recent_end - r.at > kRecentKeyBytes) return nullptr;
  *len = r.len;
  return index.recent_bytes + r.at % kRecentKeyBytes;
}

// Keeps entry j's value in the ring. A value that would run past the end of
// the ring's block starts at its beginning instead.
void keep_recent(KeyIndex& index, uint32_t j, KeyBytes key) {
  uint64_t at = index.recent_end;
  if (at % kRecentKeyBytes + key.len > kRecentKeyBytes) at += kRecentKeyBytes - at % kRecentKeyBytes;
  std::memcpy(index.recent_bytes + at % kRecentKeyBytes, key.bytes, key.len);
  index.recent[j % kRecentKeys] = RecentKey{j, uint32_t(key.len), at};
  index.recent_end = at + key.len;
}

// Whether entry e's MSGID value equals `key`.
bool holds_value(KeyIndex& index, uint32_t e, KeyBytes key) {
  std::size_t kept_len = 0;
  if (const char* kept = recent_value(index, e, &kept_len)) {
    return kept_len == key.len && std::memcmp(kept, key.bytes, key.len) == 0;
  }
  char buf[kKeyMax + 1];
  const int len = read_msgid_again(index, e, buf);
  return len >= 0 && std::size_t(len) == key.len && std::memcmp(buf, key.bytes, key.len) == 0;
}

// Slot of `key` (hash `hash`): the one holding the entry whose value equals
// it, or the free slot where it would go; `*probes` counts the slots looked at.
std::size_t find_slot(KeyIndex& index, KeyBytes key, uint64_t hash, uint32_t* probes) {
  const uint64_t tag = hash & kTagMask;
  std::size_t pos = home_slot(index, hash);
  for (;;) {
    ++*probes;
    const uint64_t slot = index.slots[pos];
    if (slot_entry(slot) == 0) return pos;
    if ((slot & kTagMask) == tag && holds_value(index, slot_entry(slot), key)) return pos;
    if (++pos == index.capacity) pos = 0;
  }
}

std::size_t find_slot(KeyIndex& index, KeyBytes key, uint64_t hash) {
  uint32_t probes = 0;
  return find_slot(index, key, hash, &probes);
}

// Where entry e's duplicate count is, or the free place for it.
std::size_t dupe_slot(const KeyIndex& index, uint32_t e) {
  std::size_t pos = (std::size_t(e) * 0x9E3779B1u) % index.dupes_capacity;
  while (index.dupes[pos] != 0 && uint32_t(index.dupes[pos]) != e) {
    if (++pos == index.dupes_capacity) pos = 0;
  }
  return pos;
}

// Makes room for one more duplicate count: at most half the table in use.
// Returns false when a larger table cannot be had.
bool dupes_room(KeyIndex& index) {
  if (index.dupes && (index.dupes_used + 1) * 2 <= index.dupes_capacity) return true;
  const std::size_t capacity = index.dupes_capacity ? index.dupes_capacity * 2 : 1024;
  std::unique_ptr<uint64_t[]> grown(new (std::nothrow) uint64_t[capacity]());
  if (!grown) return false;
  std::unique_ptr<uint64_t[]> old = std::move(index.dupes);
  const std::size_t old_capacity = index.dupes_capacity;
  index.dupes = std::move(grown);
  index.dupes_capacity = capacity;
  for (std::size_t i = 0; i < old_capacity; ++i) {
    if (old[i] != 0) index.dupes[dupe_slot(index, uint32_t(old[i]))] = old[i];
  }
  return true;
}

// Entry j took the value of `held`: its count is one more than held's.
void move_dupes(KeyIndex& index, uint32_t held, uint32_t j) {
  uint32_t count = 1;
  if (index.dupes) {
    uint64_t& from = index.dupes[dupe_slot(index, held)];
    if (from != 0) {
      count += uint32_t(from >> 32);
      from = uint64_t(held);  // kept as a count of 0, so that no probe run is cut
    }
  }
  if (!dupes_room(index)) return;
  uint64_t& to = index.dupes[dupe_slot(index, j)];
  if (to == 0) ++index.dupes_used;
  to = uint64_t(count) << 32 | j;
}

uint32_t keeper_hashed(KeyIndex& index, KeyBytes key, uint64_t hash) {
  return slot_entry(index.slots[find_slot(index, key, hash)]);
}

uint32_t enter_hashed(KeyIndex& index, uint32_t j, KeyBytes key, uint64_t hash) {
  const std::size_t pos = find_slot(index, key, hash);
  const uint32_t held = slot_entry(index.slots[pos]);
  index.slots[pos] = (hash & kTagMask) | j;
  if (held != 0) move_dupes(index, held, j);
  keep_recent(index, j, key);
  return held;
}


}  // namespace

uint64_t key_hash(SipKey seed, KeyBytes key) { return siphash13(seed, key.bytes, key.len); }

// Twice as many slots as entries: a new value (what nearly every message
// enters) is placed after 1.5 probes on average, against 2.4 with a third
// more slots than entries, for 16 bytes a message instead of 11.
bool key_index_new_seeded(KeyIndex* index, AreaHandle* area, uint16_t type, uint32_t count, SipKey seed) {
  const std::size_t capacity = std::size_t(count) * 2 + 16;
  uint64_t* slots = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
  if (!slots) return false;
  RecentKey* recent = static_cast<RecentKey*>(std::calloc(kRecentKeys, sizeof(RecentKey)));
  char* recent_bytes = static_cast<char*>(std::calloc(kRecentKeyBytes, 1));
  if (!recent || !recent_bytes) {
    std::free(slots);
    std::free(recent);
    std::free(recent_bytes);
    return false;
  }
  index->recent = recent;
  index->recent_bytes = recent_bytes;
  index->recent_end = 0;
  advise_huge_pages(slots, capacity * sizeof(uint64_t));
  index->area = area;
  index->type = type;
  index->count = count;
  index->slots = slots;
  index->capacity = capacity;
  index->seed = seed;
  index->dupes.reset();
  index->dupes_capacity = 0;
  index->dupes_used = 0;
  return true;
}

// A fresh secret for every area: drawing one is a single system call.
bool key_index_new(KeyIndex* index, AreaHandle* area, uint16_t type, uint32_t count) {
  return key_index_new_seeded(index, area, type, count, fresh_key_seed());
}

void key_index_free(KeyIndex* index) {
  std::free(index->slots);
  index->slots = nullptr;
  index->dupes.reset();
  std::free(index->recent);
  index->recent = nullptr;
  std::free(index->recent_bytes);
  index->recent_bytes = nullptr;
}

uint32_t key_dupes(const KeyIndex& index, uint32_t e) {
  if (!index.dupes || e == 0) return 0;
  return uint32_t(index.dupes[dupe_slot(index, e)] >> 32);
}

bool key_dupe_keepers(const KeyIndex& index, uint32_t** keepers, std::size_t* count) {
  *count = 0;
  *keepers = static_cast<uint32_t*>(std::malloc((index.dupes_used ? index.dupes_used : 1) * sizeof(uint32_t)));
  if (!*keepers) return false;
  for (std::size_t i = 0; i < index.dupes_capacity; ++i) {
    if ((index.dupes[i] >> 32) != 0) (*keepers)[(*count)++] = uint32_t(index.dupes[i]);
  }
  std::sort(*keepers, *keepers + *count, [](uint32_t a, uint32_t b) { return a > b; });
  return true;
}

uint32_t key_keeper(KeyIndex& index, KeyBytes key) { return keeper_hashed(index, key, key_hash(index.seed, key)); }

uint32_t key_enter(KeyIndex& index, uint32_t j, KeyBytes key) {
  return enter_hashed(index, j, key, key_hash(index.seed, key));
}

bool key_queue_push(KeyIndex& index, uint32_t j, KeyBytes msgid, KeyBytes reply, bool wants_parent) {
  KeyQueue& queue = index.queue;
  QueuedKeys& q = queue.keys[queue.size++];
  q.entry = j;
  q.wants_parent = wants_parent && reply.len > 0;
  q.msgid_len = uint8_t(msgid.len);
  q.reply_len = q.wants_parent ? uint8_t(reply.len) : 0;
  if (q.msgid_len > 0) {
    std::memcpy(q.msgid, msgid.bytes, msgid.len);
    q.msgid_hash = key_hash(index.seed, msgid);
    __builtin_prefetch(&index.slots[home_slot(index, q.msgid_hash)], 1);
  }
  if (q.wants_parent) {
    std::memcpy(q.reply, reply.bytes, reply.len);
    q.reply_hash = key_hash(index.seed, reply);
    __builtin_prefetch(&index.slots[home_slot(index, q.reply_hash)]);
  }
  return queue.size == kKeyQueue;
}

// The home slots of every queued key were fetched when it was pushed, so
// that they have arrived by now; the keys are looked up and entered in order.
uint32_t key_queue_run(KeyIndex& index, KeyOutcome* out) {
  KeyQueue& queue = index.queue;
  const uint32_t n = queue.size;
  for (uint32_t i = 0; i < n; ++i) {
    const QueuedKeys& q = queue.keys[i];
    KeyOutcome& o = out[i];
    o = KeyOutcome{};
    o.entry = q.entry;
    if (q.wants_parent) o.parent = keeper_hashed(index, KeyBytes{q.reply, q.reply_len}, q.reply_hash);
    if (q.msgid_len > 0) {
      o.held = enter_hashed(index, q.entry, KeyBytes{q.msgid, q.msgid_len}, q.msgid_hash);
      o.keeps = true;
    }
  }
  queue.size = 0;
  return n;
}

uint32_t key_probes(KeyIndex& index, KeyBytes key) {
  uint32_t probes = 0;
  find_slot(index, key, key_hash(index.seed, key), &probes);
  return probes;
}

int key_value(KeyIndex& index, uint32_t e, char* buf) {
  std::size_t len = 0;
  if (const char* kept = recent_value(index, e, &len)) {
    std::memcpy(buf, kept, len);
    buf[len] = '\0';
    return int(len);
  }
  return read_msgid_again(index, e, buf);
}
