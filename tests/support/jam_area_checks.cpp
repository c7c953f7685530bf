#include "support/jam_area_checks.h"

#include <vector>

#include "msgbase/msgbase.h"

namespace {

// Bytes of a .jdx record, the offset of its header offset, and where the link bytes and mod_counter lie.
constexpr std::size_t kRecordSize = 8;
constexpr std::size_t kRecordOffsetAt = 4;
constexpr std::size_t kLinksFrom = 24;
constexpr std::size_t kLinksTo = 36;
constexpr std::size_t kModCounterFrom = 8;
constexpr std::size_t kModCounterTo = 12;

uint32_t le32(const std::string& s, std::size_t at) {
  return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at);
}

}  // namespace

std::string diff_outside_jam_links(const std::string& before, const std::string& after, const std::string& jdx) {
  if (before.size() != after.size()) return "size changed";
  std::vector<bool> may_change(before.size(), false);
  for (std::size_t i = kModCounterFrom; i < kModCounterTo && i < before.size(); ++i) may_change[i] = true;
  for (std::size_t r = 0; r + kRecordSize <= jdx.size(); r += kRecordSize) {
    const uint64_t header = le32(jdx, r + kRecordOffsetAt);
    for (uint64_t i = header + kLinksFrom; i < header + kLinksTo && i < before.size(); ++i) may_change[i] = true;
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] != after[i] && !may_change[i]) return "byte " + std::to_string(i) + " changed";
  }
  return "";
}

uint32_t jam_mod_counter(const std::string& jhr) { return jhr.size() < kModCounterTo ? 0 : le32(jhr, kModCounterFrom); }

uint32_t jam_record_offset(const std::string& jdx, uint32_t n) {
  return le32(jdx, std::size_t(n - 1) * kRecordSize + kRecordOffsetAt);
}
