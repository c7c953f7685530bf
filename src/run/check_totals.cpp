/*
 * Holds the run's check totals and sums thread counts; a field added to ThreadCounts needs its own
 * line here.
 */
#include "run/check_totals.h"

CheckTotals check_totals;

void add_thread_counts(ThreadCounts& into, const ThreadCounts& c) {
  into.messages += c.messages;
  into.with_parent += c.with_parent;
  into.dangling += c.dangling;
  into.wrong += c.wrong;
  into.unlinked += c.unlinked;
  into.chains += c.chains;
  into.unchecked += c.unchecked;
  into.dupes += c.dupes;
  into.relink_only += c.relink_only;
}
