#include "link/reply_match.h"

#include "link/dupes_warning.h"
#include "link/jam_pass.h"
#include "link/reply_cycles.h"
#include "link/squish_pass.h"
#include "run/progress_line.h"
#include "run/run_state.h"

namespace {

// The scan has already found each reply's parent candidate through the key
// index: this is one pass over the table, from the top, so that each parent
// is offered its replies highest first.
template <class Pass>
void match_area(typename Pass::Entry* table, const char* path, uint32_t count, uint32_t first_number,
                KeyIndex& keys) {
  print_phase(path, clear_links ? "Clear" : "Link");

  if (clear_links) {
    for (uint32_t e = count; e >= 1; --e) Pass::clear(table[e]);
    return;
  }

  print_dupes_warnings(path, count, keys, Pass::kDupesLeadSpace);
  Pass::start_match(table, count);
  for (uint32_t j = count; j >= 1; --j) {
    const typename Pass::Entry& reply = table[j];
    if (!Pass::linkable(reply) || reply.parent == 0) continue;
    if (Pass::keeps_value(table[reply.parent])) Pass::link(table, reply.parent, j, first_number);
  }
  break_reply_cycles<Pass>(table, path, count, first_number);
  Pass::finish_match(table, count, first_number);
}

}  // namespace

void match_replies(LinkEntry* table, const char* path, uint32_t count, KeyIndex& keys) {
  match_area<SquishPass>(table, path, count, 1, keys);
}

void match_replies(JamEntry* table, const char* path, uint32_t count, uint32_t base, KeyIndex& keys) {
  match_area<JamPass>(table, path, count, base, keys);
}
