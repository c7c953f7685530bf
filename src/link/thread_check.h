// A check of an area's threads that changes nothing: the link pass's scan
// and the matching of a relink (relink_links), with the links as read
// compared with the MSGID and REPLY values and with what the relink would
// write. sqtool check runs it for every area it is given, through link_area
// under the run flag check_threads.
#ifndef KESTRAN_LINK_THREAD_CHECK_H
#define KESTRAN_LINK_THREAD_CHECK_H

#include "run/check_totals.h"

// Opens the area at `path` read-only (its format by the files at the path, as link_area finds it), scans it
// and matches it as a relink does, writes nothing and takes no lock, and counts what the links as read hold
// (run/check_totals.h): a link that names no live message is dangling; a link to a live message is checked
// by the reply's REPLY, and is wrong when the parent's MSGID is not that value, unchecked when the reply has
// no REPLY; a reply without a reply-to that the relink links is not linked (and of those, the ones that a link
// run would leave so are counted apart); a JAM header whose reply_1st or reply_next is not what the reply_to
// links give is astray; and the messages whose MSGID a later one carries too. Prints on standard output,
// after a blank line unless it is the run's first area, the area's lines:
//   "PATH: FORMAT, N messages: VERDICT" (FORMAT Squish or JAM; VERDICT "needs a relink" when a link is
//   dangling or wrong or a reply can be linked by a relink alone, else "needs a link run" when a reply is
//   not linked or a JAM chain is astray, else "sound"), then the counts as print_thread_counts prints them;
// or, when the area cannot be opened, counted, held in memory, scanned to its end or closed,
// "PATH: cannot be read" and on standard error "sqtool: cannot check PATH: CAUSE". Adds the area to
// check_totals. The scan's own lines (run quietly: no progress, no duplicate warnings) go to standard error as
// in a link run. Returns 1: the run goes on with the next area.
int check_area(const char* path);

// Prints the lines of `counts`, each "  LABEL COUNT" with the labels in 24 columns and the counts right-aligned
// in 9: "with a parent", "dangling links", "links against the ids", "replies not linked", "chains against
// reply_to" (only when `chains`), "unchecked links", "duplicate MSGIDs".
void print_thread_counts(const ThreadCounts& counts, bool chains);

// Prints on standard output, after a blank line, the total of check_totals:
//   "total: A areas, N messages: S sound, L needing a link run, R needing a relink, U that cannot be read"
// and the summed counts (print_thread_counts, with the chains line).
void print_check_total();

#endif
