// An area's write lock taken for updates, in either format: whether updates
// may be made at all, the stretch left free after the previous hold, the
// lock request itself, the look at the area under the lock, and why the last
// update open failed.
#ifndef KESTRAN_MSGBASE_UPDATE_LOCK_H
#define KESTRAN_MSGBASE_UPDATE_LOCK_H

#include <cstdint>

#include "msgbase/hold_gap.h"
#include "msgbase/msgbase.h"
#include "msgbase/update_batch.h"

// What an open area of either format keeps for its updates.
struct UpdateState {
  bool writable = false;                    // the main file (.sqd, .jhr) is open read-write
  bool dry_run = false;                     // opened for a run that writes nothing and takes no lock
  int32_t update_failure = kUpdateRefused;  // why the last failed open or area_lock failed
  int update_errno = 0;                     // errno of a lock request refused by the file system
  int write_errno = 0;                      // errno of the read-write open of the main file, when it was refused
  UpdateBatch batch;                        // the update batch, when area_lock holds the lock
};

// Takes the write lock on the area file `fd` (file_lock.h) for updates, for a
// batch (`batch`) or an update open of its own. `made` tells whether what
// update opens need before the lock could be made. A batch first leaves the
// lock free for the stretch after its previous hold (wait_for_gap, looking
// at the area through `watch`), and once the lock is held looks at the area
// again, so that writes another program made since its last look lengthen
// the stretch after this hold. A dry run takes no lock, waits for nothing
// and answers as if it held one. Returns true when held, or false with the
// reason in s.update_failure: kUpdateReadOnly (the main file is not
// writable), kUpdateNoMemory (not `made`), kUpdateBusy, kUpdateInterrupted,
// or kUpdateNoLocks with the request's errno in s.update_errno.
bool take_update_lock(int fd, UpdateState& s, bool batch, bool made, const AreaWatch& watch);
// Whether updates may be made at all: the main file is writable, or the run writes nothing. Returns true, or
// false with kUpdateReadOnly in s.update_failure. (take_update_lock asks it first; callers ask it before they
// make what the lock needs.)
bool updates_allowed(UpdateState& s);
// Releases the lock that take_update_lock took (none in a dry run); while a batch holds it, it then sets the
// stretch that the next hold waits for. Returns true on success.
bool release_update_lock(int fd, UpdateState& s);
// The errno behind kUpdateNoLocks or kUpdateReadOnly, else 0.
int lock_errno(const UpdateState& s);

#endif
