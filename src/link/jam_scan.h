// The first phase of a JAM area pass: reads every record's header and keys.
#ifndef KESTRAN_LINK_JAM_SCAN_H
#define KESTRAN_LINK_JAM_SCAN_H

#include <cstdint>

#include "link/jam_table.h"
#include "link/key_index.h"
#include "msgbase/msgbase.h"

// Prints the "Read" progress line and visits records 1..count in ascending order: open (mode 1), fixed
// header, MSGID and REPLY values (subfields 4 and 5, each up to its first NUL and cut to kKeyMax bytes),
// close. A live message gets live, its links in both copies, and its keys entered in `keys`: first its REPLY
// value, when its reply_to is 0, is looked up for its parent candidate; then its MSGID value makes it that
// value's keeper (the holder before loses it). A record that names no message (deleted, or empty) is passed
// over; one whose header is damaged, or cannot be read, is counted, and one warning says how many there were.
// Returns the number of live messages, or -1 when a message could be neither read nor closed, or a stop
// signal came (stop_area has said so); later records are then not visited.
int64_t scan_jam_messages(JamEntry* table, const char* path, uint32_t count, AreaHandle* area, KeyIndex& keys);

#endif
