/*
 * Sets and follows the reply links of a JAM table and copies them into headers. Matching must call
 * start_match, link and finish_match in that order: link sets only reply_to, and finish_match
 * derives both chain fields from it, so a reply_to changed later leaves the chains out of step.
 */
#include "link/jam_pass.h"

#include <cstring>

#include "msgbase/jam_links.h"
#include "run/run_state.h"

uint32_t JamPass::entry_of(uint32_t number, uint32_t first_number, uint32_t count) {
  // The first test keeps the unsigned subtraction from wrapping. With first_number 100 and count
  // 5, number 104 gives entry 5 and 105 gives 0.
  if (number < first_number || number - first_number >= count) return 0;
  return number - first_number + 1;
}

void JamPass::start_match(Entry* table, uint32_t count) {
  if (!relink_links) return;
  for (uint64_t e = 1; e <= count; ++e) table[e].links = JamLinks{};
}

void JamPass::link(Entry* table, uint32_t parent, uint32_t reply, uint32_t first_number) {
  table[reply].links.reply_to = first_number + parent - 1;
}

// The children of each message, visited from the highest down, are put in
// front of its chain, so that each chain ends in ascending order.
void JamPass::finish_match(Entry* table, uint32_t count, uint32_t first_number) {
  for (uint32_t e = 1; e <= count; ++e) {
    if (!table[e].live) continue;
    table[e].links.reply_1st = 0;
    table[e].links.reply_next = 0;
  }
  for (uint32_t c = count; c >= 1; --c) {
    JamEntry& child = table[c];
    if (!child.live || child.links.reply_to == 0) continue;
    const uint32_t p = entry_of(child.links.reply_to, first_number, count);
    if (p == 0 || p == c || !table[p].live) continue;
    // With first_number 100 and entries 2 and 4 replying to 100, entry 4 makes reply_1st 103;
    // entry 2 then takes 103 as its reply_next and reply_1st becomes 101.
    child.links.reply_next = table[p].links.reply_1st;
    table[p].links.reply_1st = first_number + c - 1;
  }
}

uint32_t JamPass::target(const Entry* table, uint32_t count, uint32_t e, uint32_t first_number) {
  const uint32_t p = entry_of(table[e].links.reply_to, first_number, count);
  return p != 0 && table[p].live ? p : 0;
}

bool JamPass::apply(Entry& e, MessageHeader& header) {
  if (!(header_links(header) == e.read)) return false;
  set_jam_reply_to(header, e.links.reply_to);
  set_jam_reply_1st(header, e.links.reply_1st);
  set_jam_reply_next(header, e.links.reply_next);
  return true;
}
