// Another program's changes to a JAM area while KESTRAN works on it, made as
// the current Unix writers make them: at open the writer reads the whole of
// .jhr and .jdx into memory; it appends messages and rewrites or moves
// headers under a blocking lock on byte 0 of .jhr (F_SETLKW), deletes under
// a single try for that lock (F_SETLK), and writes the whole base header
// from its copy after unlocking. Headers it rewrites, moves or marks deleted
// are written from its copy too, so what another program wrote into them
// since it read them (a link, say) is lost. Written straight on the files,
// without the message-base layer, as such programs do. The concurrency tests
// and the benchmarks use it.
#ifndef KESTRAN_TOOLS_JAM_TOSSER_H
#define KESTRAN_TOOLS_JAM_TOSSER_H

#include <cstdint>
#include <string>

#include "tools/jam_writer.h"

// The three files of an area, opened read-write (-1 when not open), and the
// writer's copy of .jhr and .jdx: as read at open, with every write of its
// own applied since.
struct JamTosserArea {
  int jhr = -1;
  int jdt = -1;
  int jdx = -1;
  std::string jhr_copy;
  std::string jdx_copy;
};

// What a change did.
enum class JamTosserResult {
  kDone,       // made, and the base header written after it
  kBusy,       // a delete found the lock held by another program and changed nothing
  kNoMessage,  // the writer's copy has no live message of that number; nothing was changed
  kFailed,     // the lock could not be had, or a read or write failed (the change may be half made)
};

// Opens PATH.jhr, PATH.jdt and PATH.jdx read-write and reads .jhr and .jdx
// whole into the copy, under the lock. Returns true when all three are open
// and both copies read; false with nothing left open.
bool jam_tosser_open(const std::string& base, JamTosserArea* a);
// Closes whatever is open (the lock goes with .jhr) and empties the copies.
void jam_tosser_close(JamTosserArea* a);
// Number of index records in the writer's copy.
uint32_t jam_tosser_records(const JamTosserArea& a);
// base_msg_num of the writer's copy of the base header.
uint32_t jam_tosser_base(const JamTosserArea& a);
// Offset of the header that the copy's record of message `number` names, or
// 0 when the copy holds no live message of that number (no such record, an
// empty record, a header without the signature or with another number, or
// one marked deleted).
uint32_t jam_tosser_live_offset(const JamTosserArea& a, uint32_t number);
// Appends `m` as the next message number under the blocking lock: its text
// at the end of .jdt, its header (encode_jam_message) at the end of .jhr, its
// index record (the receiver's CRC, the header's offset) at the end of .jdx;
// then, unlocked, the base header with active_msgs and mod_counter one
// higher. When `lock_wait_nanos` is given it receives how long the lock
// request waited. Returns the message's number, or 0 when the lock or a
// write failed, or the number or an offset would pass 32 bits.
uint32_t jam_tosser_append(JamTosserArea& a, const JamAreaMessage& m, int64_t* lock_wait_nanos = nullptr);
// Deletes message `number` with a single try for the lock: its record
// becomes two 0xFFFFFFFF words and its fixed header, from the copy, gets the
// deleted bit; then, unlocked, the base header with active_msgs one lower
// and mod_counter one higher. Returns kDone, kBusy, kNoMessage or kFailed.
JamTosserResult jam_tosser_delete(JamTosserArea& a, uint32_t number);
// Marks message `number` read as a reader does, from the copy: times_read
// one higher, the fixed header and its subfields written in place under the
// blocking lock; then, unlocked, the base header with mod_counter one
// higher. Returns kDone, kNoMessage or kFailed (also for a lock wait that
// `lock_wait_nanos`, when given, times).
JamTosserResult jam_tosser_rewrite(JamTosserArea& a, uint32_t number, int64_t* lock_wait_nanos = nullptr);
// Makes message `number`'s header longer, from the copy, by the subfield
// `extra` after its others, under the blocking lock: the longer copy at the
// end of .jhr, the record pointed at it (its receiver's CRC kept), the old
// copy's fixed header with the deleted bit; then, unlocked, the base header
// with mod_counter one higher. Returns kDone, kNoMessage or kFailed.
JamTosserResult jam_tosser_move(JamTosserArea& a, uint32_t number, const JamSubfieldValue& extra,
                                int64_t* lock_wait_nanos = nullptr);

#endif
