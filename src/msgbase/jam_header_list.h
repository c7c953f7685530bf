// The headers that an area's index names, in file order, as the one rule of
// a sound JAM header needs them: a header whose fixed part or subfields run
// into another header that the index names is damaged. Every open judges a
// header by that rule (read opens for the scan, read-again opens, update
// opens under the lock), so that the scan and the write-back agree on which
// headers are sound.
#ifndef KESTRAN_MSGBASE_JAM_HEADER_LIST_H
#define KESTRAN_MSGBASE_JAM_HEADER_LIST_H

#include <cstddef>
#include <cstdint>
#include <memory>

struct JamArea;

// The listed offsets (those >= 1024 that the records name, duplicates kept),
// ascending. An area written in order (records naming headers that lie one
// after another, as tossers append them) needs no copy: its records, walked
// from the record of a header on, give the offsets after it in order. Any
// other area gets a sorted copy, 4 bytes a record.
struct JamHeaderList {
  bool in_record_order = true;          // the listed offsets ascend with the record numbers
  std::unique_ptr<uint32_t[]> sorted;   // otherwise (or once one is needed): the listed offsets, ascending
  std::size_t count = 0;                // entries of sorted
  std::size_t finger = 0;               // where in sorted the last search ended: the next one starts there
};

// What jam_header_runs_into found.
enum class JamOverlap {
  kNone,     // the header's bytes hold no other listed header
  kOther,    // a listed offset inside them holds the JAM signature
  kUnknown,  // that could not be told (a read failed, memory)
};

// Notes, once the index is loaded, whether the listed offsets ascend with
// the record numbers, and makes the sorted copy when they do not. Returns
// false when the copy cannot be had.
bool make_jam_header_list(JamArea* a);
// Whether the header at `offset` (record n's, or one found where record n
// names it now) of `size` bytes runs into another header the index names: a
// listed offset X with offset < X < offset + size whose four bytes at X are
// the JAM signature. Those bytes come from `bytes`, the `avail` bytes read at
// `offset`, when they lie in them, and from the file otherwise. A second
// record that names `offset` itself is no other header (the header's own
// number tells whose it is). Returns kNone, kOther or kUnknown.
JamOverlap jam_header_runs_into(JamArea* a, uint32_t n, uint32_t offset, uint64_t size, const uint8_t* bytes,
                                std::size_t avail);

#endif
