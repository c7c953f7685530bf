// The first phase of a Squish area pass: reads every header and control block.
#ifndef KESTRAN_LINK_MESSAGE_SCAN_H
#define KESTRAN_LINK_MESSAGE_SCAN_H

#include <cstdint>

#include "link/key_index.h"
#include "link/link_table.h"
#include "msgbase/msgbase.h"

// Prints the "Read" progress line and visits messages 1..count in ascending order: open (mode 1), unique id,
// header and control information, close. Each opened message gets kEntryPresent, its unique id and its header
// links; its keys go to `keys` (note_message_keys). A number that cannot be opened stays all zero. A Squish
// area has no gaps in its numbering, so a number that cannot be opened means damage or a delete by another
// program: when every number was visited, one warning says how many could not be read, so that damage is
// never reported as a clean run. Returns 1 when every number was visited; 0 when a message could be neither
// read nor closed, or a stop signal came (stop_area has said so), and then later numbers are not visited.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys);
// Enters the keys of message m into `keys`, as the scan does, in ascending m: when m is present with reply-to
// 0 and a REPLY value, the entry that keeps that value as its MSGID becomes m's parent candidate; then m's
// MSGID value (when not empty) makes m its keeper, and the entry that kept it before loses it. The keys go
// through the index's queue: what they find is in the table once the queue runs, when it is full or at
// finish_message_keys. No message may be open. Never fails.
void note_message_keys(LinkEntry* table, uint32_t m, KeyBytes msgid, KeyBytes reply, KeyIndex& keys);
// Runs the keys still queued by note_message_keys. Never fails.
void finish_message_keys(LinkEntry* table, KeyIndex& keys);

#endif
