#include "msgbase/jam_hold.h"

#include "msgbase/area_file.h"
#include "msgbase/file_lock.h"
#include "msgbase/hold_gap.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"
#include "msgbase/update_lock.h"

namespace {

// Reads mod_counter from the file and writes it back plus one; the other
// bytes of the base header are never written (current writers keep data of
// their own after its fields). Returns true when both succeeded.
bool increment_mod_counter(const JamArea* a) {
  uint8_t raw[4];
  if (read_at(a->jhr.fd, raw, sizeof raw, off_t(kJbModCounter)) != ssize_t(sizeof raw)) return false;
  put_le32(raw, 0, get_le32(raw, 0) + 1);  // unsigned: 0xFFFFFFFF wraps to 0
  return write_at(a->jhr.fd, raw, sizeof raw, off_t(kJbModCounter));
}

}  // namespace

bool take_jam_update_lock(JamArea* a, bool batch) {
  return take_update_lock(a->jhr.fd, a->updates, batch, !batch || batch_buffers(a->updates.batch, kJamIndexRecordSize));
}

bool end_jam_update_hold(JamArea* a, bool wrote) {
  if (a->updates.dry_run) return true;
  const bool counted = !wrote || increment_mod_counter(a);
  const bool unlocked = release_update_lock(a->jhr.fd, a->updates);
  return counted && unlocked;
}
