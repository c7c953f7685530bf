// Messages of an open JAM area: opening in the three modes (an update open
// under the write lock), reading the fixed header and the subfields,
// rewriting the links, and the batches of update opens under one hold.
#include <algorithm>
#include <cstring>

#include "msgbase/area_file.h"
#include "msgbase/jam_area.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"
#include "msgbase/jam_header_check.h"
#include "msgbase/jam_hold.h"
#include "msgbase/jam_window.h"
#include "msgbase/msgbase.h"
#include "msgbase/update_batch.h"

namespace {

// Bytes of the three link fields, 24..35 of the fixed header.
constexpr std::size_t kLinkBytes = kJamReplyNextOffset + 4 - kJamReplyToOffset;

// Index record n (1..count) into `*offset` (as the area keeps offsets): read
// from .jdx, or `locked`, under the lock, as a held batch read it. Returns
// true when all of it was had.
bool record_offset(const JamArea* a, uint32_t n, bool locked, uint32_t* offset) {
  uint8_t raw[kJamIndexRecordSize];
  const uint8_t* got = index_record_bytes(locked ? &a->updates.batch : nullptr, a->jdx.fd, n, kJamIndexRecordSize, raw);
  if (got) *offset = kept_offset(decode_jam_index_record(got));
  return got != nullptr;
}

// The failure value of a read open's verdict.
int32_t read_failure(JamHeaderVerdict v) {
  if (v == JamHeaderVerdict::kNoMessage) return kOpenNoMessage;
  return v == JamHeaderVerdict::kTooLong ? kOpenHeaderTooLong : kUpdateRefused;
}

// Opens record n again (mode 2): the record, read from the file, must still
// name the offset loaded at open, and the header is read on its own with the
// checks of a read open. The window of the read opens is left as it is.
// Returns the verdict; a record emptied since open is no message, a record
// that names another offset is damaged (a moved header is not followed).
JamHeaderVerdict reread_header(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset) {
  if (offset == kJamEmptyRecordWord) return JamHeaderVerdict::kNoMessage;
  if (offset < kJamBaseHeaderSize) return JamHeaderVerdict::kDamaged;
  uint32_t now = 0;
  if (!record_offset(a, n, false, &now)) return JamHeaderVerdict::kDamaged;
  if (now != offset) return now == kJamEmptyRecordWord ? JamHeaderVerdict::kNoMessage : JamHeaderVerdict::kDamaged;
  return read_header_alone(a, m, n, offset);
}

// Under the lock: index record n unchanged since open, and the header read
// from the file just now (on its own, never from a window or a batch) is
// still the live header of message n by the rule every open applies (its
// checks, its subfields, no other header inside it). Returns true with the
// header in the slot.
bool header_still_ours(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset) {
  uint32_t now = 0;
  if (!record_offset(a, n, true, &now) || now != offset) return false;
  return read_header_alone(a, m, n, offset) == JamHeaderVerdict::kLive;
}

// Opens message n for update. Outside an area_lock batch it takes the
// area's write lock itself (take_jam_update_lock); inside a batch, area_lock
// has done that. A lock of its own is released on any failure, with nothing
// written. Notes why it failed in the area's update_failure. Returns true
// with the slot holding the header.
bool open_for_update(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset) {
  if (offset == kJamEmptyRecordWord) {
    a->updates.update_failure = kOpenNoMessage;
    return false;
  }
  if (offset < kJamBaseHeaderSize) return false;
  // The write may land in the read-ahead window: later read opens read afresh.
  forget_jam_read_window(a);
  const bool own_lock = !a->updates.batch.held;
  if (own_lock && !take_jam_update_lock(a, false)) return false;
  if (!header_still_ours(a, m, n, offset)) {
    if (own_lock) end_jam_update_hold(a, false);
    a->updates.update_failure = kUpdateRefused;
    return false;
  }
  return true;
}

}  // namespace

// The message is the area's one slot. A read open is served by the window
// (jam_window.h); read again and update opens read on their own.
bool jam_message_open(JamArea* area, uint16_t mode, uint32_t n) {
  area->updates.update_failure = kUpdateRefused;
  if (mode != kOpenRead && mode != kOpenReread && mode != kOpenUpdate) return false;
  JamMessage* m = &area->message;
  if (m->open || n == 0 || n > area->count) return false;
  const uint32_t offset = area->offsets[n - 1];
  if (mode == kOpenUpdate) {
    if (!open_for_update(area, m, n, offset)) return false;
  } else {
    const JamHeaderVerdict v =
        mode == kOpenRead ? read_header_for_read_open(area, m, n) : reread_header(area, m, n, offset);
    if (v != JamHeaderVerdict::kLive) {
      area->updates.update_failure = read_failure(v);
      return false;
    }
  }
  m->open = true;
  m->locked = mode == kOpenUpdate && !area->updates.batch.held;
  m->wrote = false;
  m->mode = mode;
  m->number = n;
  m->offset = offset;
  return true;
}

// The fixed bytes come from the open; a JAM message has no control
// information, so `ctrl` gets an empty string.
int32_t jam_message_read(JamArea* area, MessageHeader* header, uint32_t ctrl_len, char* ctrl) {
  const JamMessage* m = &area->message;
  if (!m->open) return -1;
  if (header) {
    std::memset(header->bytes, 0, sizeof header->bytes);
    std::memcpy(header->bytes, m->header, kJamHeaderSize);
  }
  if (ctrl_len > 0) ctrl[0] = '\0';
  return 0;
}

// The subfields were read and found to fill their header at the open, and
// the check noted where the MSGID and REPLY subfields start, so those two
// are taken from there without a walk. Ids above 16 bits match nothing.
int32_t jam_message_subfield(JamArea* area, uint32_t id, char* buf, uint32_t len) {
  const JamMessage* m = &area->message;
  if (len > 0) buf[0] = '\0';
  if (!m->open) return -1;
  const uint8_t* subfields = m->header + kJamHeaderSize;
  const std::size_t size = std::size_t(jam_header_bytes(m->header)) - kJamHeaderSize;
  JamSubfield found;
  bool any = false;
  if (id == kJamSubMsgid || id == kJamSubReplyId) {
    std::size_t at = id == kJamSubMsgid ? m->keys.msgid : m->keys.reply;
    any = at != kJamNoPlace && jam_next_subfield(subfields, size, &at, &found);
  } else {
    std::size_t at = 0;
    JamSubfield sf;
    while (jam_next_subfield(subfields, size, &at, &sf)) {
      if (sf.lo_id == id && sf.hi_id == 0) {
        found = sf;
        any = true;
      }
    }
  }
  if (!any) return -1;
  if (len > 0) {
    const std::size_t copy = std::min<std::size_t>(found.length, len - 1);
    std::memcpy(buf, found.data, copy);
    buf[copy] = '\0';
  }
  return int32_t(found.length);
}

// One positioned write of the link bytes 24..35; the slot's header is
// brought up to date with it. A dry run writes nothing. The hold is noted as
// having written before the write, so that mod_counter counts a write that
// failed half-way too. Failures answer -1.
int16_t jam_message_write(JamArea* area, const MessageHeader* header) {
  JamMessage* m = &area->message;
  if (!m->open || m->mode != kOpenUpdate || !(m->locked || area->updates.batch.held)) return -1;
  if (!area->updates.dry_run) {
    if (m->locked) {
      m->wrote = true;
    } else {
      area->updates.batch.wrote = true;
    }
    const off_t at = off_t(m->offset) + off_t(kJamReplyToOffset);
    if (!write_at(area->jhr.fd, header->bytes + kJamReplyToOffset, kLinkBytes, at)) return -1;
  }
  std::memcpy(m->buf.get() + kJamReplyToOffset, header->bytes + kJamReplyToOffset, kLinkBytes);
  return 0;
}

int16_t jam_message_close(JamArea* area) {
  JamMessage* m = &area->message;
  if (!m->open) return -1;
  const bool ok = !m->locked || end_jam_update_hold(area, m->wrote);
  m->open = false;
  m->locked = false;
  m->wrote = false;
  return ok ? 0 : -1;
}

// The lock is taken by take_jam_update_lock, as for a batch (after the gap,
// with the batch's buffer and the header list made first); batch_begin then
// reads the batch's index records under it.
int16_t jam_area_lock(JamArea* area, uint32_t first, uint32_t last) {
  area->updates.update_failure = kUpdateRefused;
  if (area->updates.batch.held || area->message.open || first == 0 || first > last || last > area->count) return -1;
  if (!take_jam_update_lock(area, true)) return -1;
  batch_begin(area->updates.batch, area->jhr.fd, area->jdx.fd, first, last);
  return 0;
}

// batch_end sets the gap that the next batch waits for.
int16_t jam_area_unlock(JamArea* area) {
  if (!area->updates.batch.held || area->message.open) return -1;
  const bool ok = end_jam_update_hold(area, area->updates.batch.wrote);
  batch_end(area->updates.batch);
  return ok ? 0 : -1;
}
