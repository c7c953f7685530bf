#include "msgbase/update_lock.h"

#include "msgbase/file_lock.h"
#include "msgbase/msgbase.h"

bool take_update_lock(int fd, bool dry_run, const HoldGaps* gaps, int32_t* failure, int* error) {
  if (dry_run) return true;
  if (gaps) wait_for_gap(*gaps);
  switch (lock_area(fd, error)) {
    case kLockHeld: return true;
    case kLockBusy: *failure = kUpdateBusy; break;
    case kLockInterrupted: *failure = kUpdateInterrupted; break;
    case kLockFailed: *failure = kUpdateNoLocks; break;
  }
  return false;
}

bool release_update_lock(int fd, bool dry_run) { return dry_run || unlock_area(fd); }
