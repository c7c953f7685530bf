// Cycles of parent links in the thread views of Squish and JAM areas.
#ifndef KESTRAN_TOOLS_TREE_CYCLES_H
#define KESTRAN_TOOLS_TREE_CYCLES_H

#include <algorithm>
#include <cstdint>
#include <vector>

// Sets `cut` on the lowest-numbered message of every cycle of `parent`
// links in `msgs` (index = message number, entry 0 unused, parent 0 = none),
// so that each cycle is shown from there. Each message is walked up once: a
// walk ends at a root, at a message an earlier walk has seen, or on a
// message of its own walk, which closes a new cycle. Never fails.
template <typename Message>
void tree_break_cycles(std::vector<Message>& msgs) {
  std::vector<uint32_t> walk(msgs.size(), 0);
  for (uint32_t start = 1; start < msgs.size(); start++) {
    uint32_t x = start;
    while (x && !walk[x]) {
      walk[x] = start;
      x = msgs[x].parent;
    }
    if (!x || walk[x] != start) continue;
    uint32_t lowest = x;
    for (uint32_t y = msgs[x].parent; y != x; y = msgs[y].parent) lowest = std::min(lowest, y);
    msgs[lowest].cut = true;
  }
}

#endif
