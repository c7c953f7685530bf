// The second phase: clears links, or removes duplicate MSGIDs and links replies to parents.
#ifndef KESTRAN_LINK_REPLY_MATCH_H
#define KESTRAN_LINK_REPLY_MATCH_H

#include <cstdint>

#include "link/link_table.h"

// Prints the "Clear" or "Link" progress line (by clear_links) and flushes standard output. Clear mode sets
// replyto and every reply slot of entries count..1 to 0. Link mode empties duplicate msgids (the
// highest-numbered holder keeps the value; one warning per kept value on standard error) and then links each
// present, unlinked reply to the present lower-numbered entry whose msgid equals its reply value, in that
// parent's first free slot of 0..8 (the tenth link field never takes a new reply), recording the reply's
// number in reply_msgn; a reply that a slot of its parent already names only gets its replyto. Never fails.
void match_replies(LinkEntry* table, const char* path, uint32_t count);

#endif
