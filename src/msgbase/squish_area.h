// The Squish side of the message-base layer: what msgbase.cpp calls for an
// area whose handle is a Squish one. Each function has the contract of the
// msgbase.h function of the same name without the prefix; the dispatcher
// has already checked the handles and the arguments that no format takes
// (text, append, a null control buffer with a length).
#ifndef KESTRAN_MSGBASE_SQUISH_AREA_H
#define KESTRAN_MSGBASE_SQUISH_AREA_H

#include <cstdint>

#include "msgbase/msgbase.h"

struct SquishArea;
struct UpdateState;

// Opens and checks the Squish area at `path`; nothing is written. With
// `dry_run` the files are opened read-only, and updates take no lock and
// write nothing. Returns the area, or null when a file is missing or
// unreadable, the area is damaged or inconsistent, or memory cannot be had;
// then `*why` (when not null) says which (msgbase.h, AreaOpenFailure).
SquishArea* squish_area_open(const char* path, bool dry_run, AreaOpenFailure* why);
// Number of messages as the data header gave it at open.
uint32_t squish_message_count(const SquishArea* area);
// Unique id of message n as the index gave it at open; 0 for n outside 1..count.
uint32_t squish_message_uid(const SquishArea* area, uint32_t n);
// Closes the message and the batch still open, the files, and frees the area. Returns 0, or -1 when any of these failed.
int16_t squish_area_close(SquishArea* area);
// Opens message n into the area's one slot. Returns true, or false (update_failure tells why for updates).
bool squish_message_open(SquishArea* area, uint16_t mode, uint32_t n);
// Reads the open message's header and control information. Returns 0, or -1.
int32_t squish_message_read(SquishArea* area, MessageHeader* header, uint32_t ctrl_len, char* ctrl);
// Rewrites the open update message's link bytes. Returns 0, or -1.
int16_t squish_message_write(SquishArea* area, const MessageHeader* header);
// Closes the open message. Returns 0, or -1.
int16_t squish_message_close(SquishArea* area);
// Takes the lock for a batch of updates of messages first..last. Returns 0, or -1.
int16_t squish_area_lock(SquishArea* area, uint32_t first, uint32_t last);
// Releases the batch's lock. Returns 0, or -1.
int16_t squish_area_unlock(SquishArea* area);
// What the area keeps for its updates: why the last failed open or area lock failed, and the errno behind it.
const UpdateState& squish_updates(const SquishArea* area);
// Whether message n's frame could be updated as far as the area's structure tells: 1, 0, or -1 when that
// cannot be told (memory).
int32_t squish_message_updatable(SquishArea* area, uint32_t n);

#endif
