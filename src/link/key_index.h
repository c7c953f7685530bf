// The MSGID values of an area, gathered while its scan goes on, so that
// reply matching takes linear time and keeps no key in memory for long.
//
// The scan visits the messages in ascending number. For each one it first
// looks up its REPLY value: the message that holds that MSGID value among
// those scanned so far is its parent candidate. Then it enters its own MSGID
// value: a value held before moves to the new, higher-numbered message,
// which becomes its keeper, and the message that held it loses it (it is a
// duplicate). So after the scan every value has one keeper, the highest of
// its holders, and a reply's candidate is its parent exactly when the
// candidate is still the keeper of the value.
//
// The index holds a hash of each value, never the value. A hash decides
// nothing alone: where two hashes agree, the values are compared byte for
// byte, the earlier message's value coming from the values last entered (up
// to kRecentKeys of them, in kRecentKeyBytes), or else from the area again (read-again opens, which check that
// the message is still the one the scan saw).
//
// The hash is keyed with a secret drawn for each index (key_seed.h), as the
// values come from anyone who posts: keys made to collide under a hash that
// can be computed in advance would make each lookup among them walk all the
// others, and read most of them again. What the index finds never depends
// on the secret, so the output of a run does not either.
#ifndef KESTRAN_LINK_KEY_INDEX_H
#define KESTRAN_LINK_KEY_INDEX_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/siphash.h"
#include "msgbase/msgbase.h"

// Longest key kept; longer values are cut to it.
constexpr std::size_t kKeyMax = 127;
// MSGID values kept in full, the most recently entered ones: replies mostly
// answer recent messages, and every parent found among them is compared
// without reading it again.
constexpr uint32_t kRecentKeys = 65536;
// Bytes that hold those values, one after another in a ring: 32 a value on
// average. A value whose bytes the ring has overwritten since counts as not
// kept.
constexpr std::size_t kRecentKeyBytes = std::size_t(kRecentKeys) * 32;

// A key: bytes, never a NUL among them, at most kKeyMax.
struct KeyBytes {
  const char* bytes = nullptr;
  std::size_t len = 0;
};

// One value kept in full: where its bytes went in the ring.
struct RecentKey {
  uint32_t entry;  // the message it belongs to; 0 = none
  uint32_t len;
  uint64_t at;     // position of its first byte in the ring's stream of bytes (bytes[at % kRecentKeyBytes])
};

// Keys queued before they are looked up and entered, so that the index
// slots of several messages are fetched from memory together instead of one
// after another.
constexpr uint32_t kKeyQueue = 32;

// One message's keys, copied out of the buffer they were parsed in.
struct QueuedKeys {
  uint32_t entry = 0;
  bool wants_parent = false;  // its REPLY value is to be looked up
  uint8_t msgid_len = 0;
  uint8_t reply_len = 0;
  uint64_t msgid_hash = 0;
  uint64_t reply_hash = 0;
  char msgid[kKeyMax];
  char reply[kKeyMax];
};

// What looking up and entering one message's keys found.
struct KeyOutcome {
  uint32_t entry = 0;   // the message
  uint32_t parent = 0;  // its parent candidate (when it wanted one), 0 = none
  uint32_t held = 0;    // the entry that held its MSGID value until now, 0 = none
  bool keeps = false;   // it entered a MSGID value (and keeps it, for now)
};

// The keys waiting to be run, in ascending entry order.
struct KeyQueue {
  uint32_t size = 0;
  QueuedKeys keys[kKeyQueue];
};

// The values of one area, by hash, with the duplicate count of each keeper.
struct KeyIndex {
  AreaHandle* area = nullptr;           // where values are read again
  uint16_t type = 0;                    // the area's format
  uint32_t count = 0;                   // messages of the area
  uint64_t* slots = nullptr;            // capacity slots: entry number, high 32 bits of its hash
  std::size_t capacity = 0;
  SipKey seed;                          // the secret of this index's hash
  // The duplicate counts, by keeper: an open-addressing table of entry
  // number (low 32 bits, 0 = free) and count (high 32 bits), grown as
  // duplicates are found; a value's count moves to its new keeper.
  std::unique_ptr<uint64_t[]> dupes;
  std::size_t dupes_capacity = 0;
  std::size_t dupes_used = 0;
  // kRecentKeys values, by entry number modulo kRecentKeys, their bytes in
  // the ring recent_bytes (kRecentKeyBytes) up to the stream position
  // recent_end. Zero-filled blocks, so that an area of few messages touches
  // only the memory its values take.
  RecentKey* recent = nullptr;
  char* recent_bytes = nullptr;
  uint64_t recent_end = 0;
  KeyQueue queue;                       // keys pushed and not yet run
};

// Hash of a key's bytes under `seed` (SipHash-1-3): its low 32 bits pick the key's first slot, its high 32 bits
// are the tag kept in the slot. Never fails.
uint64_t key_hash(SipKey seed, KeyBytes key);
// Makes an empty index for entries 1..count of `area` (of format `type`), its hash keyed with a fresh secret.
// Returns true, or false (nothing allocated) when it cannot be sized or had.
bool key_index_new(KeyIndex* index, AreaHandle* area, uint16_t type, uint32_t count);
// The same with the secret `seed`, so that a test knows where keys go. Returns as key_index_new.
bool key_index_new_seeded(KeyIndex* index, AreaHandle* area, uint16_t type, uint32_t count, SipKey seed);
// How many slots a lookup of `key` looks at until it finds the key's entry or a free slot (at least 1): the cost
// of key_keeper and key_enter for it. The read-again opens that a comparison may need happen here.
uint32_t key_probes(KeyIndex& index, KeyBytes key);
// Releases what key_index_new took.
void key_index_free(KeyIndex* index);
// The entry, among those entered, whose MSGID value equals `key`, or 0 when none does. The read-again opens
// that a comparison may need happen here; no message may be open.
uint32_t key_keeper(KeyIndex& index, KeyBytes key);
// Enters entry j's MSGID value (j above every entry entered before). Returns the entry that held the value
// until now (it lost it to j, and j's duplicate count is one more than its), or 0 when the value is new.
// Memory for the duplicate counts that cannot be had loses the count, never the entry.
uint32_t key_enter(KeyIndex& index, uint32_t j, KeyBytes key);
// Queues entry j's keys (j above every entry queued or entered before): its REPLY value is looked up when
// `wants_parent` and it is not empty, then its MSGID value, when not empty, is entered. Returns true when the
// queue is full and must be run before the next push.
bool key_queue_push(KeyIndex& index, uint32_t j, KeyBytes msgid, KeyBytes reply, bool wants_parent);
// Runs the queued keys in order, as key_keeper and key_enter would one message after another, and empties the
// queue. Fills out[0..n-1], one per queued message, and returns n. The read-again opens that a comparison may
// need happen here; no message may be open.
uint32_t key_queue_run(KeyIndex& index, KeyOutcome* out);
// How many lower holders entry e took its MSGID value from (0 for an entry that keeps no duplicated value).
uint32_t key_dupes(const KeyIndex& index, uint32_t e);
// The entries that keep a value that lower holders had too, in descending order, into a new block of
// `*count` numbers (release with std::free). Returns false (and no block) when memory cannot be had.
bool key_dupe_keepers(const KeyIndex& index, uint32_t** keepers, std::size_t* count);
// The MSGID value of entry e, into `buf` (at least kKeyMax + 1 bytes, NUL-terminated): from the recent
// values, or read again from the area. Returns its length, or -1 when it cannot be had.
int key_value(KeyIndex& index, uint32_t e, char* buf);

#endif
