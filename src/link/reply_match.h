// The second phase of a Squish area pass: clears links, or reports duplicate
// MSGIDs and links replies to parents.
#ifndef KESTRAN_LINK_REPLY_MATCH_H
#define KESTRAN_LINK_REPLY_MATCH_H

#include <cstdint>

#include "link/key_index.h"
#include "link/link_table.h"

// Prints the "Clear" or "Link" progress line (by clear_links) and flushes standard output. Clear mode sets
// replyto and every reply slot of entries count..1 to 0. Link mode prints one warning per MSGID value that
// several messages hold, on standard error, in descending order of the keeper (the highest holder), with the
// number of the others (from `keys`, filled by the scan); then it links each present, unlinked reply to its
// parent candidate when that entry still keeps the value (so a REPLY names at most one parent, and always a
// lower-numbered one), highest-numbered replies first, in the parent's first free slot of 0..8 (the tenth
// link field never takes a new reply); a reply that a slot of its parent already names only gets its
// replyto. Never fails.
void match_replies(LinkEntry* table, const char* path, uint32_t count, KeyIndex& keys);

#endif
