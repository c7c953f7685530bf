#include "msgbase/update_lock.h"

#include "msgbase/file_lock.h"

bool updates_allowed(UpdateState& s) {
  if (s.writable || s.dry_run) return true;
  s.update_failure = kUpdateReadOnly;
  return false;
}

bool take_update_lock(int fd, UpdateState& s, bool batch, bool made) {
  if (!updates_allowed(s)) return false;
  if (!made) {
    s.update_failure = kUpdateNoMemory;
    return false;
  }
  if (s.dry_run) return true;
  if (batch) wait_for_gap(s.batch.gaps);
  switch (lock_area(fd, &s.update_errno)) {
    case kLockHeld: return true;
    case kLockBusy: s.update_failure = kUpdateBusy; break;
    case kLockInterrupted: s.update_failure = kUpdateInterrupted; break;
    case kLockFailed: s.update_failure = kUpdateNoLocks; break;
  }
  return false;
}

bool release_update_lock(int fd, const UpdateState& s) { return s.dry_run || unlock_area(fd); }

int lock_errno(const UpdateState& s) {
  if (s.update_failure == kUpdateNoLocks) return s.update_errno;
  return s.update_failure == kUpdateReadOnly ? s.write_errno : 0;
}
