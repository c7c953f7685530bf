// Another program's changes to a Squish area while KESTRAN works on it: new
// messages appended as a tosser appends them, and messages deleted as a purge
// deletes them, each under the area lock, which they wait for without a time
// limit (F_SETLKW) as the current Unix writers do. Written straight on the
// files, without the message-base layer, as such programs do. The
// concurrency tests and the sharing benchmark use it.
#ifndef KESTRAN_TOOLS_AREA_TOSSER_H
#define KESTRAN_TOOLS_AREA_TOSSER_H

#include <cstdint>
#include <string>

#include "tools/area_writer.h"

// Both files of an area, opened read-write; -1 when not open.
struct TosserArea {
  int sqd = -1;
  int sqi = -1;
};

// Opens PATH.sqd and PATH.sqi read-write. Returns true when both are open.
bool tosser_open(const std::string& base, TosserArea* a);
// Closes whatever is open.
void tosser_close(TosserArea* a);
// Current message count from the data header (read under the lock), or 0 when it cannot be read.
uint32_t tosser_count(const TosserArea& a);
// Appends `m` under the lock after the last frame of the chain, with the next unique id and an index record: in
// the first free frame big enough when `reuse` (setting *reused), else at end_frame. Returns that unique id, or 0.
// When `lock_wait_nanos` is given, it receives how long the lock request waited.
uint32_t tosser_append(const TosserArea& a, const AreaMessage& m, bool reuse, bool* reused,
                       int64_t* lock_wait_nanos = nullptr);
// Deletes message n under the lock: its index record goes (the later ones move down), its frame moves to the free chain. Returns its unique id, or 0.
uint32_t tosser_delete(const TosserArea& a, uint32_t n);

#endif
