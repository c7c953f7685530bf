// An area's write lock taken for updates, in either format: the stretch left
// free after the previous hold, the lock request itself, the look at the
// area under the lock, and what a failure means for the updates that wanted it.
#ifndef KESTRAN_MSGBASE_UPDATE_LOCK_H
#define KESTRAN_MSGBASE_UPDATE_LOCK_H

#include <cstdint>

#include "msgbase/hold_gap.h"

// Takes the write lock on the area file `fd` (file_lock.h) for updates. A
// batch (`gaps` given) first leaves the lock free for the stretch after its
// previous hold (wait_for_gap, looking at the area through `watch`), and
// once the lock is held looks at the area again, so that writes another
// program made since its last look lengthen the stretch after this hold.
// A dry run takes no lock, waits for nothing and answers as if it held
// one. Returns true when held, or false with the reason in `*failure`
// (kUpdateBusy, kUpdateInterrupted, or kUpdateNoLocks with the request's
// errno in `*error`).
bool take_update_lock(int fd, bool dry_run, HoldGaps* gaps, const AreaWatch& watch, int32_t* failure, int* error);
// Releases the lock that take_update_lock took (none in a dry run); for a
// batch (`gaps` given) it then sets the stretch that the next hold waits
// for. Returns true on success.
bool release_update_lock(int fd, bool dry_run, HoldGaps* gaps);

#endif
