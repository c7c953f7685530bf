// The first phase of an area pass, one loop for both formats: reads every
// message's header and keys, and enters the keys in the area's key index.
#ifndef KESTRAN_LINK_MESSAGE_SCAN_H
#define KESTRAN_LINK_MESSAGE_SCAN_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/key_index.h"
#include "link/squish_table.h"
#include "msgbase/msgbase.h"

// Most numbers that the warning about messages that could not be read names.
constexpr uint32_t kNamedUnreadable = 8;

// Prints the "Read" progress line and visits numbers 1..count in ascending order: open (mode 1), then the
// format's read (squish_pass.h, jam_pass.h) of its header and its MSGID and REPLY values, close. A number that
// opens, and whose header is read, gets its entry filled and its keys entered in `keys`: its REPLY value (when
// it has no reply-to link) is looked up for its parent candidate, the entry that holds that value as its MSGID
// so far; then its MSGID value makes it that value's keeper, and the entry that kept it before loses it. A
// number that does not open (other than a JAM record that names no message: deleted, or empty), or (JAM) whose
// header cannot be read, is counted: when every number was visited, one warning says how many there were and
// a line after it names the first kNamedUnreadable (and one more counts the JAM headers among them that have
// more subfield bytes than kJamMaxSubfieldBytes), so that damage is never reported as a clean run, and is
// reported alike on every run. A Squish area has no gaps in its numbering, so such a number means damage or a
// delete by another program.
// The Squish form returns 1 when every number was visited; 0 when a message could be neither read nor closed,
// or a stop signal came (stop_area has said so), and then later numbers are not visited. The JAM form returns
// the number of live messages read, or -1 where the Squish form returns 0.
int scan_messages(LinkEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys);
int64_t scan_messages(JamEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys);

// Enters the keys of Squish message m into `keys`, as the scan does, in ascending m: when m is present with
// reply-to 0 and a REPLY value, the entry that keeps that value as its MSGID becomes m's parent candidate; then
// m's MSGID value (when not empty) makes m its keeper, and the entry that kept it before loses it. The keys go
// through the index's queue: what they find is in the table once the queue runs, when it is full or at
// finish_message_keys. No message may be open. Never fails.
void note_message_keys(LinkEntry* table, uint32_t m, KeyBytes msgid, KeyBytes reply, KeyIndex& keys);
// Runs the keys still queued by note_message_keys. Never fails.
void finish_message_keys(LinkEntry* table, KeyIndex& keys);

#endif
