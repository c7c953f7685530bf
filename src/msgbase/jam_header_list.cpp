#include "msgbase/jam_header_list.h"

#include <algorithm>
#include <new>

#include "msgbase/area_file.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"

namespace {

// True when a record's kept offset names a place past the base header
// (empty records and kJamNoHeaderOffset are left out).
bool listed(uint32_t offset) { return offset != kJamEmptyRecordWord && offset >= kJamBaseHeaderSize; }

// Offsets from which a radix sort is worth its two passes over 65,536
// buckets; fewer are sorted by comparison.
constexpr std::size_t kRadixSortFrom = std::size_t(1) << 16;

// Sorts the `n` offsets at `v` with two passes of a radix sort on their 16-bit
// halves, the first into `tmp` (n entries), the second back: linear time, whatever their order, so
// that an index whose writers moved some headers to the end of the file
// costs no more than one in order. Few offsets are sorted by comparison. Never fails.
void radix_sort(uint32_t* v, uint32_t* tmp, std::size_t n) {
  constexpr std::size_t kBuckets = 1u << 16;
  if (n < kRadixSortFrom) {
    std::sort(v, v + n);
    return;
  }
  std::unique_ptr<std::size_t[]> count(new (std::nothrow) std::size_t[kBuckets]);
  if (!count) {
    std::sort(v, v + n);
    return;
  }
  uint32_t* from = v;
  uint32_t* to = tmp;
  for (const int shift : {0, 16}) {
    std::fill(count.get(), count.get() + kBuckets, 0);
    for (std::size_t i = 0; i < n; ++i) ++count[(from[i] >> shift) & 0xFFFF];
    std::size_t at = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t c = count[b];
      count[b] = at;
      at += c;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[(from[i] >> shift) & 0xFFFF]++] = from[i];
    std::swap(from, to);
  }
}

// Makes the sorted copy of the listed offsets. Returns false when it cannot be had.
bool make_sorted(JamArea* a) {
  JamHeaderList& l = a->headers;
  if (l.sorted) return true;
  std::size_t used = 0;
  for (uint32_t n = 1; n <= a->count; ++n) used += listed(a->offsets[n - 1]) ? 1 : 0;
  const std::size_t size = used ? used : 1;
  l.sorted.reset(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<uint32_t[]> tmp(new (std::nothrow) uint32_t[size]);
  if (!l.sorted || !tmp) {
    l.sorted.reset();
    return false;
  }
  std::size_t i = 0;
  for (uint32_t n = 1; n <= a->count; ++n) {
    if (listed(a->offsets[n - 1])) l.sorted[i++] = a->offsets[n - 1];
  }
  if (!l.in_record_order) radix_sort(l.sorted.get(), tmp.get(), used);
  l.count = used;
  return true;
}

// The first listed offset above `offset`. Headers are mostly asked for in
// file order, and then the last search ended at `offset` itself; any other
// one is a binary search.
const uint32_t* first_above(JamHeaderList& l, uint32_t offset) {
  const uint32_t* first = l.sorted.get();
  std::size_t at = l.finger;
  if (at < l.count && first[at] == offset) {
    while (at < l.count && first[at] == offset) ++at;
  } else {
    at = std::size_t(std::upper_bound(first, first + l.count, offset) - first);
  }
  l.finger = at;
  return first + at;
}

// Whether the four bytes at X are the JAM signature: from `bytes` (the
// `avail` bytes at `offset`) when they hold them, else read from the file.
JamOverlap signature_at(const JamArea* a, uint32_t x, uint32_t offset, const uint8_t* bytes, std::size_t avail) {
  const uint64_t at = uint64_t(x) - offset;
  if (at + sizeof kJamSignature <= avail) return jam_signature_at(bytes + at) ? JamOverlap::kOther : JamOverlap::kNone;
  uint8_t sig[sizeof kJamSignature];
  const ssize_t got = read_at(a->jhr.fd, sig, sizeof sig, off_t(x));
  if (got < 0) return JamOverlap::kUnknown;
  return got == ssize_t(sizeof sig) && jam_signature_at(sig) ? JamOverlap::kOther : JamOverlap::kNone;
}

}  // namespace

bool make_jam_header_list(JamArea* a) {
  JamHeaderList& l = a->headers;
  uint32_t prev = 0;
  for (uint32_t n = 1; n <= a->count && l.in_record_order; ++n) {
    const uint32_t offset = a->offsets[n - 1];
    if (!listed(offset)) continue;
    l.in_record_order = offset >= prev;
    prev = offset;
  }
  return l.in_record_order || make_sorted(a);
}

// In record order, the records after n name the offsets from record n's on,
// ascending, so the walk stops at the first offset at or past the end; it
// passes over the records between that name no header or the same one.
// Otherwise (or for a header that record n does not name) the sorted copy is
// searched.
JamOverlap jam_header_runs_into(JamArea* a, uint32_t n, uint32_t offset, uint64_t size, const uint8_t* bytes,
                                std::size_t avail) {
  const uint64_t end = uint64_t(offset) + size;
  JamHeaderList& l = a->headers;
  if (l.in_record_order && !l.sorted && a->offsets[n - 1] == offset) {
    for (uint32_t m = n + 1; m <= a->count; ++m) {
      const uint32_t x = a->offsets[m - 1];
      if (!listed(x) || x == offset) continue;
      if (x >= end) return JamOverlap::kNone;
      const JamOverlap found = signature_at(a, x, offset, bytes, avail);
      if (found != JamOverlap::kNone) return found;
    }
    return JamOverlap::kNone;
  }
  if (!make_sorted(a)) return JamOverlap::kUnknown;
  const uint32_t* last = l.sorted.get() + l.count;
  for (const uint32_t* x = first_above(l, offset); x != last && *x < end; ++x) {
    const JamOverlap found = signature_at(a, *x, offset, bytes, avail);
    if (found != JamOverlap::kNone) return found;
  }
  return JamOverlap::kNone;
}
