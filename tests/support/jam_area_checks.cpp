/*
 * Checks JAM area files from in-memory images of the .jhr and the .jdx, by fixed offsets and
 * without the layer's own reading code. record_state judges one index record, and the strict
 * comparison, the link listing and the live offset lookup act only on headers it calls 'L'. Both
 * comparisons first build a map of the bytes that may change, then report the first difference
 * outside it. No state is kept between calls.
 */
#include "support/jam_area_checks.h"

#include <sstream>
#include <vector>

#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"

namespace {

// Bytes of a .jdx record, the offset of its header offset, and where the link bytes and mod_counter lie.
constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kRecordOffsetAt = 4;
// The From/To pairs are half-open: 24 up to 36 covers three 4-byte link words, 8 up to 12 one
// counter word.
constexpr std::size_t kLinksFrom = 24;
constexpr std::size_t kLinksTo = 36;
constexpr std::size_t kModCounterFrom = 8;
constexpr std::size_t kModCounterTo = 12;
// The base header's size and base_msg_num, and the fields of a message header that tell whether it is live.
constexpr std::size_t kBaseHeaderSize = 1024;
constexpr std::size_t kBaseMsgNumAt = 20;
constexpr std::size_t kFixedHeaderSize = 76;
constexpr std::size_t kSubfieldLenAt = 8;
constexpr std::size_t kNumberAt = 48;
constexpr std::size_t kAttributeAt = 52;
constexpr uint32_t kDeletedBit = 0x80000000u;
constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;
// A subfield: its ids, its data length, then the data.
constexpr std::size_t kSubfieldHeaderSize = 8;
constexpr std::size_t kSubfieldLengthAt = 4;

// Checks no bounds: the caller must know that at + 4 bytes lie inside `s`.
uint32_t le32(const std::string& s, std::size_t at) {
  return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at);
}

// What record i (0-based) of `jdx` names in `jhr`: its state, and the header's offset for 'L' and 'D'.
char record_state(const std::string& jhr, const std::string& jdx, std::size_t i, uint32_t* offset) {
  const std::size_t r = i * kRecordSize;
  *offset = le32(jdx, r + kRecordOffsetAt);
  // Both words must be all ones; a record with only one such word goes on to the checks below.
  if (le32(jdx, r) == kEmptyWord && *offset == kEmptyWord) return '-';
  // The size tests come first because the reads below rely on them. The sum is made in 64 bits so
  // that an offset near 4 GiB cannot wrap round and pass.
  if (jhr.size() < kBaseHeaderSize || *offset < kBaseHeaderSize || uint64_t(*offset) + kFixedHeaderSize > jhr.size() ||
      jhr.compare(*offset, 4, std::string("JAM\0", 4)) != 0)
    return '?';
  // The position fixes the number: with base_msg_num 10, record 2 must name a header numbered 12.
  if (uint64_t(le32(jhr, kBaseMsgNumAt)) + i != le32(jhr, *offset + kNumberAt)) return '?';
  // Tested before the subfield length, so a deleted header whose subfields run past the end is
  // still 'D'.
  if (le32(jhr, *offset + kAttributeAt) & kDeletedBit) return 'D';
  return uint64_t(*offset) + kFixedHeaderSize + le32(jhr, *offset + kSubfieldLenAt) <= jhr.size() ? 'L' : '?';
}

}  // namespace

std::string diff_outside_live_jam_links(const std::string& before, const std::string& after, const std::string& jdx) {
  return diff_outside_jam_links_of(before, after, before, jdx);
}

std::string diff_outside_jam_links_of(const std::string& a, const std::string& b, const std::string& live_jhr,
                                      const std::string& live_jdx) {
  if (a.size() != b.size()) return "size changed";
  std::vector<bool> may_change(a.size(), false);
  for (std::size_t i = kModCounterFrom; i < kModCounterTo && i < a.size(); ++i) may_change[i] = true;
  for (std::size_t r = 0; r < live_jdx.size() / kRecordSize; ++r) {
    uint32_t header = 0;
    if (record_state(live_jhr, live_jdx, r, &header) != 'L') continue;
    // A live header fits inside `live_jhr`, but `a` may be shorter, hence the second bound. A
    // header at 1024 frees bytes 1048 to 1059.
    for (std::size_t i = header + kLinksFrom; i < header + kLinksTo && i < a.size(); ++i) may_change[i] = true;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && !may_change[i]) return "byte " + std::to_string(i) + " changed";
  }
  return "";
}

std::string jam_subfield_at(const std::string& jhr, uint32_t offset, uint16_t id) {
  if (uint64_t(offset) + kFixedHeaderSize > jhr.size()) return "";
  const uint64_t end = uint64_t(offset) + kFixedHeaderSize + le32(jhr, offset + kSubfieldLenAt);
  if (end > jhr.size()) return "";
  std::string value;
  // Up to 7 bytes left over at the end cannot hold a subfield header and are passed over.
  for (uint64_t at = uint64_t(offset) + kFixedHeaderSize; at + kSubfieldHeaderSize <= end;) {
    const uint32_t length = le32(jhr, std::size_t(at) + kSubfieldLengthAt);
    // One subfield that overruns the end voids the whole answer, even when a match was found
    // before it.
    if (at + kSubfieldHeaderSize + length > end) return "";
    const uint32_t ids = le32(jhr, std::size_t(at));  // lo_id, then hi_id
    // The whole 32-bit word is compared with a 16-bit id, so a match needs hi_id 0. Going on after
    // a match makes the last one win.
    if (ids == id) value = jhr.substr(std::size_t(at + kSubfieldHeaderSize), length);
    at += kSubfieldHeaderSize + length;
  }
  return value;
}

void PrintTo(const JamRecordLinks& r, std::ostream* os) {
  if (r.state == 'L') {
    *os << r.reply_to << "/" << r.reply_1st << "/" << r.reply_next;
  } else {
    *os << r.state;
  }
}

std::vector<JamRecordLinks> jam_record_links(const std::string& jhr, const std::string& jdx) {
  std::vector<JamRecordLinks> out;
  // The division drops a partial record at the end: 20 bytes give 2 records.
  for (std::size_t r = 0; r < jdx.size() / kRecordSize; ++r) {
    uint32_t header = 0;
    JamRecordLinks l;
    l.state = record_state(jhr, jdx, r, &header);
    // For other states the links stay 0, so such records compare equal by state alone.
    if (l.state == 'L') {
      l.reply_to = le32(jhr, header + kLinksFrom);
      l.reply_1st = le32(jhr, header + kLinksFrom + 4);
      l.reply_next = le32(jhr, header + kLinksFrom + 8);
    }
    out.push_back(l);
  }
  return out;
}

std::string jam_links_text(const std::string& jhr, const std::string& jdx) {
  std::ostringstream text;
  const std::vector<JamRecordLinks> records = jam_record_links(jhr, jdx);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i) text << " ";
    PrintTo(records[i], &text);
  }
  return text.str();
}

uint32_t jam_live_offset(const std::string& jhr, const std::string& jdx, uint32_t number) {
  if (jhr.size() < kBaseHeaderSize) return 0;
  const uint32_t base = le32(jhr, kBaseMsgNumAt);
  // The first test keeps number - base from wrapping. With base 10 and 3 records, 12 is index 2
  // and 13 is refused.
  if (number < base || uint64_t(number - base) >= jdx.size() / kRecordSize) return 0;
  uint32_t header = 0;
  return record_state(jhr, jdx, number - base, &header) == 'L' ? header : 0;
}

std::string diff_outside_jam_links(const std::string& before, const std::string& after, const std::string& jdx) {
  if (before.size() != after.size()) return "size changed";
  std::vector<bool> may_change(before.size(), false);
  for (std::size_t i = kModCounterFrom; i < kModCounterTo && i < before.size(); ++i) may_change[i] = true;
  for (std::size_t r = 0; r + kRecordSize <= jdx.size(); r += kRecordSize) {
    // Records are taken at their word here, deleted or not. In 64 bits the all-ones offset of an
    // empty record stays large; in 32 bits adding 24 would wrap it to byte 23.
    const uint64_t header = le32(jdx, r + kRecordOffsetAt);
    for (uint64_t i = header + kLinksFrom; i < header + kLinksTo && i < before.size(); ++i) may_change[i] = true;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !may_change[i]) return "byte " + std::to_string(i) + " changed";
  }
  return "";
}

uint32_t jam_mod_counter(const std::string& jhr) { return jhr.size() < kModCounterTo ? 0 : le32(jhr, kModCounterFrom); }

// Record 3 has its offset word at byte 2 * 8 + 4 = 20. The caller must keep n from 1 to the number
// of records.
uint32_t jam_record_offset(const std::string& jdx, uint32_t n) {
  return le32(jdx, std::size_t(n - 1) * kRecordSize + kRecordOffsetAt);
}
