#include "link/jam_match.h"

#include <cstdio>

#include "link/dupes_warning.h"
#include "run/progress_line.h"
#include "run/run_state.h"

namespace {

// Entry of message number `number`, or 0 when no record of the area has it.
uint32_t entry_of(uint32_t number, uint32_t base, uint32_t count) {
  if (number < base || number - base >= count) return 0;
  return number - base + 1;
}

// The children of each message, visited from the highest down, are put in
// front of its chain, so that each chain ends in ascending order.
void derive_chains(JamEntry* table, uint32_t count, uint32_t base) {
  for (uint32_t e = 1; e <= count; ++e) {
    if (!table[e].live) continue;
    table[e].links.reply_1st = 0;
    table[e].links.reply_next = 0;
  }
  for (uint32_t c = count; c >= 1; --c) {
    JamEntry& child = table[c];
    if (!child.live || child.links.reply_to == 0) continue;
    const uint32_t p = entry_of(child.links.reply_to, base, count);
    if (p == 0 || p == c || !table[p].live) continue;
    child.links.reply_next = table[p].links.reply_1st;
    table[p].links.reply_1st = base + c - 1;
  }
}

}  // namespace

void match_jam_replies(JamEntry* table, const char* path, uint32_t count, uint32_t base, KeyIndex& keys) {
  print_phase(path, clear_links ? "Clear" : "Link");

  if (clear_links) {
    for (uint32_t e = 1; e <= count; ++e) {
      if (table[e].live) table[e].links = JamLinks{};
    }
    return;
  }
  print_dupes_warnings(path, count, keys, true);
  for (uint32_t e = 1; e <= count; ++e) {
    JamEntry& reply = table[e];
    if (!reply.live || reply.links.reply_to != 0 || reply.parent == 0) continue;
    if (table[reply.parent].keeper) reply.links.reply_to = base + reply.parent - 1;
  }
  derive_chains(table, count, base);
}
