#include "link/reply_match.h"

#include <cstdio>
#include <cstring>

#include "link/dupes_warning.h"
#include "run/progress_line.h"
#include "run/run_state.h"

// The scan has already found each reply's parent candidate through the key
// index: this is one pass over the table, from the top, so that each parent
// is offered its replies highest first.
void match_replies(LinkEntry* table, const char* path, uint32_t count, KeyIndex& keys) {
  print_phase(path, clear_links ? "Clear" : "Link");

  if (clear_links) {
    for (uint32_t i = count; i >= 1; --i) {
      table[i].replyto = 0;
      std::memset(table[i].replies, 0, sizeof table[i].replies);
    }
    return;
  }

  print_dupes_warnings(path, count, keys, false);
  for (uint32_t j = count; j >= 1; --j) {
    LinkEntry& reply = table[j];
    if (!entry_present(reply) || reply.replyto != 0 || reply.parent == 0) continue;
    LinkEntry& parent = table[reply.parent];
    if (entry_present(parent) && (parent.flags & kEntryKeeper)) link_to_parent(parent, reply);
  }
}
