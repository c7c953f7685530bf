// Small helpers of the link tests: link tables, progress lines, run state.
#ifndef KESTRAN_TESTS_LINK_LINK_FIXTURES_H
#define KESTRAN_TESTS_LINK_LINK_FIXTURES_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/key_index.h"
#include "link/link_table.h"
#include "link/message_scan.h"
#include "run/run_state.h"
#include "support/msgbase_double.h"

// A zero-filled table of n + 1 entries, as the area pass allocates it.
inline std::vector<LinkEntry> zero_table(uint32_t n) {
  std::vector<LinkEntry> t(n + 1);
  std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(LinkEntry));
  return t;
}

// The table a clean scan of `area` leaves (without keys): every stored,
// present message with its unique id and its header links.
inline std::vector<LinkEntry> table_from_area(const DoubleArea& area) {
  std::vector<LinkEntry> t = zero_table(uint32_t(area.messages.size()));
  for (std::size_t m = 1; m <= area.messages.size(); ++m) {
    const DoubleMessage& msg = area.messages[m - 1];
    if (!msg.present) continue;
    LinkEntry& e = t[m];
    e.flags = kEntryPresent;
    e.umsgid = msg.uid;
    take_header_links(e, msg.header);
  }
  return t;
}

// The MSGID and REPLY values of each entry of a table, by entry number (an
// empty value: none), for the tests that give matching its keys.
struct TableKeys {
  std::vector<std::string> msgid;
  std::vector<std::string> reply;
  explicit TableKeys(std::size_t entries) : msgid(entries), reply(entries) {}
};

// `value` as a key: cut to kKeyMax bytes, as the scan cuts it.
inline KeyBytes key_bytes(const std::string& value) {
  return KeyBytes{value.data(), std::min<std::size_t>(value.size(), kKeyMax)};
}

// Enters the keys of `t` (entries 1..n) into a new key index as the scan
// does, for an area that `area` (or null, when no value needs reading
// again) names; the caller frees the index.
inline void enter_keys(std::vector<LinkEntry>& t, const TableKeys& keys, KeyIndex* index, AreaHandle* area = nullptr) {
  const uint32_t n = uint32_t(t.size() - 1);
  if (!key_index_new(index, area, kSquishAreaType, n)) std::abort();
  for (uint32_t m = 1; m <= n; ++m) note_message_keys(t.data(), m, key_bytes(keys.msgid[m]), key_bytes(keys.reply[m]), *index);
  finish_message_keys(t.data(), *index);
}

// Whether every byte of `e` is 0.
inline bool all_zero(const LinkEntry& e) {
  static const LinkEntry zero{};
  return std::memcmp(&e, &zero, sizeof e) == 0;
}

// A progress line: the path left-aligned in 30 columns, a space, then `rest`.
inline std::string progress(const std::string& path, const std::string& rest) {
  std::string line = path;
  if (line.size() < 30) line.append(30 - line.size(), ' ');
  return line + " " + rest;
}

// Puts the run flags and totals back to their start values.
inline void reset_run_state() {
  clear_links = 0;
  show_tags = 0;
  quiet_run = 0;
  dry_run = 0;
  relink_links = 0;
  total_messages = 0;
  total_updated = 0;
  stop_signal = 0;
  stop_reported = 0;
}

#endif
