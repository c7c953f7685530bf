// The JAM side of the message-base layer: what msgbase.cpp calls for an area
// whose handle is a JAM one. Each function has the contract of the msgbase.h
// function of the same name without the prefix, for a JAM area; the
// dispatcher has already checked the handles and the arguments that no
// format takes (text, append, a null buffer with a length).
#ifndef KESTRAN_MSGBASE_JAM_AREA_H
#define KESTRAN_MSGBASE_JAM_AREA_H

#include <cstdint>

#include "msgbase/msgbase.h"

struct JamArea;
struct UpdateState;

// Opens and checks the JAM area at `path` (PATH.jhr and PATH.jdx, or the
// upper-case pair when PATH.jhr does not exist); nothing is written. With
// `dry_run` the files are opened read-only, and updates take no lock and
// write nothing. Returns the area, or null when a file is missing or
// unreadable, the base header is unsound or its base_msg_num disagrees with
// the numbers its headers carry, the index is too large, or memory
// cannot be had; then `*why` (when not null) says which.
JamArea* jam_area_open(const char* path, bool dry_run, AreaOpenFailure* why);
// Number of index records as the area had them at open.
uint32_t jam_message_count(const JamArea* area);
// Message number of record n (1..count), n + base_msg_num - 1; 0 for n outside 1..count.
uint32_t jam_message_uid(const JamArea* area, uint32_t n);
// Closes the message and the batch still open, the files, and frees the area. Returns 0, or -1 when any of these failed.
int16_t jam_area_close(JamArea* area);
// Opens message n into the area's one slot. Returns true, or false (update_failure tells why).
bool jam_message_open(JamArea* area, uint16_t mode, uint32_t n);
// Reads the open message's fixed header (76 bytes, the rest of `header` 0); `ctrl` gets an empty string. Returns 0, or -1.
int32_t jam_message_read(JamArea* area, MessageHeader* header, uint32_t ctrl_len, char* ctrl);
// Copies the data of the open message's last subfield with id `id`. Returns its stored length, or -1.
int32_t jam_message_subfield(JamArea* area, uint32_t id, char* buf, uint32_t len);
// Rewrites the open update message's link bytes 24..35. Returns 0, or -1.
int16_t jam_message_write(JamArea* area, const MessageHeader* header);
// Closes the open message (a lock of its own: mod_counter first, when it wrote). Returns 0, or -1.
int16_t jam_message_close(JamArea* area);
// Takes the lock for a batch of updates of messages first..last. Returns 0, or -1.
int16_t jam_area_lock(JamArea* area, uint32_t first, uint32_t last);
// Releases the batch's lock (mod_counter first, when the batch wrote). Returns 0, or -1.
int16_t jam_area_unlock(JamArea* area);
// What the area keeps for its updates: why the last failed open or area lock failed, and the errno behind it.
const UpdateState& jam_updates(const JamArea* area);

#endif
