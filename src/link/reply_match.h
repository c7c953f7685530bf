// The second phase of an area pass, one loop for both formats: clears the
// links, or reports duplicate MSGIDs and gives each reply its parent.
#ifndef KESTRAN_LINK_REPLY_MATCH_H
#define KESTRAN_LINK_REPLY_MATCH_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/key_index.h"
#include "link/squish_table.h"

// Prints the "Clear" or "Link" progress line (by clear_links) and flushes standard output. Clear mode empties
// the working links of entries count..1. Link mode prints one warning per MSGID value that several messages
// hold, on standard error, in descending order of the keeper (the highest holder), with the number of the
// others (from `keys`, filled by the scan); then it links each reply that has no reply-to yet to its parent
// candidate when that entry still keeps the value (so a REPLY names at most one parent, and always a
// lower-numbered one), highest-numbered replies first. A relink (relink_links) first empties every working
// link, as clear mode does, so that matching gives the links that clearing and then linking give (the
// format's start_match keeps what write-back needs to tell which links changed). Never fails.
// Squish: a reply takes its parent's first free slot of 0..8 (the tenth link field never takes a new reply),
// and one that a slot of its parent already names only gets its replyto.
void match_replies(LinkEntry* table, const char* path, uint32_t count, KeyIndex& keys);
// JAM: a reply's reply_to gets its parent's number (entry e is message number base + e - 1); then every live
// entry's reply_1st and reply_next are derived from the reply_to links of the live entries, children in
// ascending number.
void match_replies(JamEntry* table, const char* path, uint32_t count, uint32_t base, KeyIndex& keys);

#endif
