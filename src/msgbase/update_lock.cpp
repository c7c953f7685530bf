#include "msgbase/update_lock.h"

#include "msgbase/file_lock.h"
#include "msgbase/msgbase.h"

bool take_update_lock(int fd, bool dry_run, HoldGaps* gaps, const AreaWatch& watch, int32_t* failure, int* error) {
  if (dry_run) return true;
  if (gaps) wait_for_gap(*gaps, watch);
  switch (lock_area(fd, error)) {
    case kLockHeld:
      if (gaps) {
        const bool written = area_changed(*gaps, look_at_area(watch));
        hold_began(*gaps, monotonic_nanos(), written);
      }
      return true;
    case kLockBusy: *failure = kUpdateBusy; break;
    case kLockInterrupted: *failure = kUpdateInterrupted; break;
    case kLockFailed: *failure = kUpdateNoLocks; break;
  }
  return false;
}

bool release_update_lock(int fd, bool dry_run, HoldGaps* gaps) {
  if (dry_run) return true;
  const bool ok = unlock_area(fd);
  if (gaps) hold_ended(*gaps, monotonic_nanos());
  return ok;
}
