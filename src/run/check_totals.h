// What a check of areas' threads (sqtool check, link/thread_check.h) found:
// the counts of one area, and their sums over the areas of the run, which
// the area pass adds to and sqtool prints and takes its exit status from.
#ifndef KESTRAN_RUN_CHECK_TOTALS_H
#define KESTRAN_RUN_CHECK_TOTALS_H

#include <cstdint>

// The counts of one area's threads (or of several areas, summed). A link is a
// Squish reply-to or reply slot, or a JAM reply_to; it joins a reply and its
// parent.
struct ThreadCounts {
  uint64_t messages = 0;     // the messages read (Squish: present; JAM: live)
  uint64_t with_parent = 0;  // messages whose reply-to names another live message
  uint64_t dangling = 0;     // links that name no live message
  uint64_t wrong = 0;        // links whose parent's MSGID is not the reply's REPLY
  uint64_t unlinked = 0;     // replies without a reply-to that a relink would give one
  uint64_t chains = 0;       // JAM headers whose reply_1st or reply_next disagree with the reply_to links
  uint64_t unchecked = 0;    // links whose reply has no REPLY to check them by
  uint64_t dupes = 0;        // messages whose MSGID a later message carries too
  uint64_t relink_only = 0;  // of the replies not linked, those that a link run leaves so (Squish: their
                             // parent's reply slots are taken), and only a relink links
};

// The areas checked in the run, by verdict, and their counts summed.
struct CheckTotals {
  int32_t sound = 0;       // nothing that the ids prove wrong, nothing to link
  int32_t link_run = 0;    // only replies not linked or JAM chains astray, which a link run mends
  int32_t relink = 0;      // dangling or wrong links, or replies that only a relink links
  int32_t unreadable = 0;  // the area could not be opened or read
  ThreadCounts counts;
};

extern CheckTotals check_totals;

// Adds the counts `c` to `into`. Never fails.
void add_thread_counts(ThreadCounts& into, const ThreadCounts& c);

#endif
