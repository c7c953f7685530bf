// Small helpers of the link tests: link tables, progress lines, run state.
#ifndef KESTRAN_TESTS_LINK_LINK_FIXTURES_H
#define KESTRAN_TESTS_LINK_LINK_FIXTURES_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "link/link_table.h"
#include "run/run_state.h"
#include "support/msgbase_double.h"

// Stores `value` (at most 127 bytes) into a 128-byte key, NUL-filled to the end.
inline void set_key(char* key, const std::string& value) {
  std::memset(key, 0, sizeof(LinkEntry::msgid));
  std::memcpy(key, value.data(), std::min<std::size_t>(value.size(), sizeof(LinkEntry::msgid) - 1));
}

// A zero-filled table of n + 1 entries, as the area pass allocates it.
inline std::vector<LinkEntry> zero_table(uint32_t n) {
  std::vector<LinkEntry> t(n + 1);
  std::memset(static_cast<void*>(t.data()), 0, t.size() * sizeof(LinkEntry));
  return t;
}

// The table a clean scan of `area` leaves (without keys): every stored,
// present message with its unique id and its header links in both copies.
inline std::vector<LinkEntry> table_from_area(const DoubleArea& area) {
  std::vector<LinkEntry> t = zero_table(uint32_t(area.messages.size()));
  for (std::size_t m = 1; m <= area.messages.size(); ++m) {
    const DoubleMessage& msg = area.messages[m - 1];
    if (!msg.present) continue;
    LinkEntry& e = t[m];
    e.present = 1;
    e.umsgid = msg.uid;
    take_header_links(e, msg.header);
  }
  return t;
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
  total_messages = 0;
  total_updated = 0;
}

#endif
