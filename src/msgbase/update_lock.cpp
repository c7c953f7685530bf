/*
 * Gates updates, takes and releases the area lock, and keeps the reason when taking it fails;
 * batches also report their holds to the gap bookkeeping.
 */
#include "msgbase/update_lock.h"

#include "msgbase/file_lock.h"

bool updates_allowed(UpdateState& s) {
  if (s.writable || s.dry_run) return true;
  s.update_failure = kUpdateReadOnly;
  return false;
}

bool take_update_lock(int fd, UpdateState& s, bool batch, bool made, const AreaWatch& watch) {
  if (!updates_allowed(s)) return false;
  if (!made) {
    s.update_failure = kUpdateNoMemory;
    return false;
  }
  // Tested after `made`, so even a dry run fails with kUpdateNoMemory.
  if (s.dry_run) return true;
  if (batch) wait_for_gap(s.batch.gaps, watch);
  switch (lock_area(fd, &s.update_errno)) {
    case kLockHeld:
      if (batch) {
        const bool written = area_changed(s.batch.gaps, look_at_area(watch));
        hold_began(s.batch.gaps, monotonic_nanos(), written);
      }
      return true;
    case kLockBusy: s.update_failure = kUpdateBusy; break;
    case kLockInterrupted: s.update_failure = kUpdateInterrupted; break;
    case kLockFailed: s.update_failure = kUpdateNoLocks; break;
  }
  return false;
}

bool release_update_lock(int fd, UpdateState& s) {
  if (s.dry_run) return true;
  const bool ok = unlock_area(fd);
  // Needs batch.held still set, so batch_end must come after this call.
  if (s.batch.held) hold_ended(s.batch.gaps, monotonic_nanos());
  return ok;
}

int lock_errno(const UpdateState& s) {
  // Taking the lock successfully does not clear update_failure, so ask only after a failure.
  if (s.update_failure == kUpdateNoLocks) return s.update_errno;
  return s.update_failure == kUpdateReadOnly ? s.write_errno : 0;
}
