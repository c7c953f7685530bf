#include "msgbase/jam_hold.h"

#include "msgbase/area_file.h"
#include "msgbase/file_lock.h"
#include "msgbase/hold_gap.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"
#include "msgbase/update_lock.h"

namespace {

// Where another program's change to the area shows: the sizes of .jhr and
// .jdx, which an append grows under the lock, and mod_counter and
// active_msgs, which every change raises or moves after unlocking.
AreaWatch jam_change_watch(const JamArea* a) {
  return AreaWatch{a->jhr.fd, a->jdx.fd, off_t(kJbModCounter), kJbPasswordCrc - kJbModCounter};
}

// Reads mod_counter from the file and writes it back plus one; the other
// bytes of the base header are never written (current writers keep data of
// their own after its fields). The write is noted as this program's own
// (note_own_write). Returns true when both succeeded.
bool increment_mod_counter(JamArea* a) {
  uint8_t raw[4];
  if (read_at(a->jhr.fd, raw, sizeof raw, off_t(kJbModCounter)) != ssize_t(sizeof raw)) return false;
  put_le32(raw, 0, get_le32(raw, 0) + 1);  // unsigned: 0xFFFFFFFF wraps to 0
  if (!write_at(a->jhr.fd, raw, sizeof raw, off_t(kJbModCounter))) return false;
  note_own_write(a->updates.batch.gaps, jam_change_watch(a), off_t(kJbModCounter), raw, sizeof raw);
  return true;
}

}  // namespace

bool take_jam_update_lock(JamArea* a, bool batch) {
  return take_update_lock(a->jhr.fd, a->updates, batch, !batch || batch_buffers(a->updates.batch, kJamIndexRecordSize),
                          jam_change_watch(a));
}

bool end_jam_update_hold(JamArea* a, bool wrote) {
  if (a->updates.dry_run) return true;
  const bool counted = !wrote || increment_mod_counter(a);
  const bool unlocked = release_update_lock(a->jhr.fd, a->updates);
  return counted && unlocked;
}
