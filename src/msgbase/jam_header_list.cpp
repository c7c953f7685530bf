#include "msgbase/jam_header_list.h"

#include <algorithm>
#include <new>

#include "msgbase/area_file.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"

namespace {

// Bytes read at each listed offset to know what the header there claims:
// the signature and subfield_len.
constexpr std::size_t kClaimBytes = kJhSubfieldLen + 4;

// Bits of one word of the covered set.
constexpr std::size_t kBitsPerWord = 64;

void set_covered(JamHeaderList& l, std::size_t i) { l.covered[i / kBitsPerWord] |= uint64_t(1) << (i % kBitsPerWord); }

bool is_covered(const JamHeaderList& l, std::size_t i) {
  return (l.covered[i / kBitsPerWord] >> (i % kBitsPerWord) & 1) != 0;
}

// True when a record's kept offset names a place past the base header
// (empty records and kJamNoHeaderOffset are left out).
bool listed(uint32_t offset) { return offset != kJamEmptyRecordWord && offset >= kJamBaseHeaderSize; }

// End of the bytes that the `avail` bytes read at `offset` (of a .jhr of
// `jhr_size` bytes) claim, as JamHeaderList describes it; `offset` itself
// when they claim nothing.
uint64_t claim_end(const uint8_t* bytes, std::size_t avail, uint32_t offset, off_t jhr_size) {
  if (avail < sizeof kJamSignature || !jam_signature_at(bytes)) return offset;
  const uint64_t fixed_end = uint64_t(offset) + kJamHeaderSize;
  if (avail < kClaimBytes) return fixed_end;
  const uint64_t end = uint64_t(offset) + jam_header_bytes(bytes);
  return end <= uint64_t(jhr_size) ? end : fixed_end;
}

}  // namespace

bool make_jam_header_list(JamArea* a) {
  JamHeaderList& l = a->headers;
  if (l.offsets) return true;
  std::size_t used = 0;
  for (uint32_t n = 1; n <= a->count; ++n) used += listed(a->offsets[n - 1]) ? 1 : 0;
  const std::size_t size = used ? used : 1;
  std::unique_ptr<uint32_t[]> offsets(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<uint64_t[]> covered(new (std::nothrow) uint64_t[(size + kBitsPerWord - 1) / kBitsPerWord]());
  if (!offsets || !covered) return false;
  if (!a->window.bytes) a->window.bytes.reset(new (std::nothrow) uint8_t[kJamWindowSize]);
  if (!a->window.bytes) return false;
  std::size_t i = 0;
  for (uint32_t n = 1; n <= a->count; ++n) {
    if (listed(a->offsets[n - 1])) offsets[i++] = a->offsets[n - 1];
  }
  std::sort(offsets.get(), offsets.get() + used);
  l.offsets = std::move(offsets);
  l.covered = std::move(covered);
  l.count = used;
  return true;
}

// The offsets are visited in ascending order, each read being kJamWindowSize
// bytes at the first offset that the previous read does not hold, so that
// headers lying one after another are read as the file is, in large reads.
// `reach` is the furthest end claimed so far; an offset below it is covered.
bool read_jam_header_claims(JamArea* a) {
  JamHeaderList& l = a->headers;
  if (l.claims_read) return true;
  forget_jam_read_window(a);
  uint8_t* buf = a->window.bytes.get();
  uint64_t buf_at = 0;
  std::size_t buf_got = 0;
  bool buf_to_end = false;  // the read stopped at the end of the file
  bool have = false;
  uint64_t reach = 0;
  for (std::size_t i = 0; i < l.count; ++i) {
    const uint32_t offset = l.offsets[i];
    if (reach > offset) set_covered(l, i);
    if (i > 0 && l.offsets[i - 1] == offset) continue;  // the same header: its claim is in reach
    const bool held = have && offset >= buf_at && (offset + kClaimBytes <= buf_at + buf_got || buf_to_end);
    if (!held) {
      const ssize_t got = read_at(a->jhr.fd, buf, kJamWindowSize, off_t(offset));
      if (got < 0) {
        std::fill(l.covered.get(), l.covered.get() + (l.count + kBitsPerWord - 1) / kBitsPerWord, 0);
        return false;
      }
      buf_at = offset;
      buf_got = std::size_t(got);
      buf_to_end = buf_got < kJamWindowSize;
      have = true;
    }
    const std::size_t avail = offset - buf_at < buf_got ? buf_got - std::size_t(offset - buf_at) : 0;
    reach = std::max(reach, claim_end(buf + (offset - buf_at), avail, offset, a->jhr_size));
  }
  l.claims_read = true;
  return true;
}

bool jam_header_stands_alone(const JamArea* a, uint32_t offset, uint64_t size) {
  const JamHeaderList& l = a->headers;
  if (!l.claims_read) return false;
  const uint32_t* begin = l.offsets.get();
  const uint32_t* end = begin + l.count;
  const uint32_t* at = std::lower_bound(begin, end, offset);
  if (at == end || *at != offset) return false;              // not a listed header
  if (at + 1 != end && at[1] == offset) return false;        // two records name it
  if (is_covered(l, std::size_t(at - begin))) return false;  // a header before it reaches into it
  for (const uint32_t* next = at + 1; next != end && uint64_t(*next) < uint64_t(offset) + size; ++next) {
    uint8_t sig[sizeof kJamSignature];
    const ssize_t got = read_at(a->jhr.fd, sig, sizeof sig, off_t(*next));
    if (got < 0) return false;
    if (got == ssize_t(sizeof sig) && jam_signature_at(sig)) return false;
  }
  return true;
}
