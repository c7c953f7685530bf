// An area's write lock taken for updates, in either format: the gap left
// after the previous hold, the lock request itself, and what a failure
// means for the updates that wanted it.
#ifndef KESTRAN_MSGBASE_UPDATE_LOCK_H
#define KESTRAN_MSGBASE_UPDATE_LOCK_H

#include <cstdint>

#include "msgbase/hold_gap.h"

// Takes the write lock on the area file `fd` (file_lock.h) for updates; a
// batch (`gaps` given) first waits for the gap after its previous hold. A
// dry run takes no lock and answers as if it held one. Returns true when
// held, or false with the reason in `*failure` (kUpdateBusy,
// kUpdateInterrupted, or kUpdateNoLocks with the request's errno in
// `*error`).
bool take_update_lock(int fd, bool dry_run, const HoldGaps* gaps, int32_t* failure, int* error);
// Releases the lock that take_update_lock took (none in a dry run). Returns true on success.
bool release_update_lock(int fd, bool dry_run);

#endif
