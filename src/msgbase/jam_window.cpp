#include "msgbase/jam_window.h"

#include <new>

#include "msgbase/area_file.h"
#include "msgbase/jam_area.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_handles.h"
#include "msgbase/jam_header_list.h"
#include "msgbase/update_batch.h"

namespace {

// Header offset of record n (1..count) as the index gave it at open.
uint32_t kept(const JamArea* a, uint32_t n) { return a->offsets[n - 1]; }

// True when record n's kept offset names no header to read: an empty
// record, or an offset in the base header (kJamNoHeaderOffset too).
bool nothing_to_read(uint32_t offset) { return offset == kJamEmptyRecordWord || offset < kJamBaseHeaderSize; }

// The verdict on the `avail` bytes at `bytes`, read at `offset` for record n
// of a .jhr of `jhr_size` bytes, of which at least the fixed header are
// there: the fixed checks, then the subfields when all of them are there,
// then that the header runs into no other header the index names. Sets
// `*cut` (and answers kDamaged) when the fixed bytes pass but the subfields
// are not all in `avail`. The walk of the subfields notes in `*places` where
// the keys start.
JamHeaderVerdict check_bytes(JamArea* a, const uint8_t* bytes, std::size_t avail, uint32_t offset, uint32_t n,
                             off_t jhr_size, bool* cut, JamKeyPlaces* places) {
  *cut = false;
  *places = JamKeyPlaces{};
  const JamHeaderVerdict v = check_jam_header(bytes, offset, jam_message_uid(a, n), jhr_size);
  if (v != JamHeaderVerdict::kLive) return v;
  const uint64_t size = jam_header_bytes(bytes);
  if (avail < size) {
    *cut = true;
    return JamHeaderVerdict::kDamaged;
  }
  if (!jam_subfields_fill(bytes + kJamHeaderSize, std::size_t(size) - kJamHeaderSize, places)) {
    return JamHeaderVerdict::kDamaged;
  }
  const bool alone = jam_header_runs_into(a, n, offset, size, bytes, avail) == JamOverlap::kNone;
  return alone ? JamHeaderVerdict::kLive : JamHeaderVerdict::kDamaged;
}

// Highest record number, from n on, whose headers (records without one to
// read left out) ascend in the file from `offset` with offsets at most
// kJamWindowMaxStride apart, the last of them starting at least
// kJamShortRead before the end of a window that begins at `offset`. Sets
// `*reach` to the offset of the last header planned. Answers n when no
// header follows close behind.
uint32_t plan_window(const JamArea* a, uint32_t n, uint32_t offset, uint32_t* reach) {
  uint32_t last = n;
  uint32_t prev = offset;
  for (uint32_t m = n + 1; m <= a->count; ++m) {
    const uint32_t f = kept(a, m);
    if (nothing_to_read(f)) continue;
    if (f <= prev || f - prev > kJamWindowMaxStride) break;
    if (uint64_t(f) - offset + kJamShortRead > kJamWindowSize) break;
    prev = f;
    last = m;
  }
  *reach = prev;
  return last;
}

// Reads a window from `offset` to kJamShortRead bytes past `reach`, for
// records up to `last`. Leaves no window when its buffer cannot be had or
// the read fails.
void read_window(JamArea* a, uint32_t offset, uint32_t reach, uint32_t last) {
  JamReadWindow& w = a->window;
  if (!w.bytes) w.bytes.reset(new (std::nothrow) uint8_t[kJamWindowSize]);
  if (!w.bytes) return;
  const std::size_t size = std::size_t(reach - offset) + kJamShortRead;
  const ssize_t got = read_at(a->jhr.fd, w.bytes.get(), size, off_t(offset));
  if (got < 0) return;
  w.start = offset;
  w.got = std::size_t(got);
  w.last = last;
}

// What the window gives for one header: a verdict, or nothing when the
// header's bytes are not all in it (it is then read on its own).
enum class FromWindow { kVerdict, kCut };

// Checks the header at `offset` in the window and, when its checks can be
// made there, points the slot at it and sets `*v`.
FromWindow take_from_window(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset, JamHeaderVerdict* v) {
  const JamReadWindow& w = a->window;
  if (offset < w.start || offset - w.start >= w.got) return FromWindow::kCut;
  const uint8_t* bytes = w.bytes.get() + (offset - w.start);
  const std::size_t avail = w.got - (offset - w.start);
  if (avail < kJamHeaderSize) return FromWindow::kCut;
  bool cut = false;
  *v = check_bytes(a, bytes, avail, offset, n, a->jhr_size, &cut, &m->keys);
  if (cut) return FromWindow::kCut;
  m->header = bytes;
  return FromWindow::kVerdict;
}

// Reads the header of record n at `offset` of a .jhr of `jhr_size` bytes on
// its own into the slot's buffer: kJamShortRead bytes first, the rest of the
// header only when its subfields go beyond them and the first read was not
// cut by the end of the file. Returns the verdict, as read_header_alone.
JamHeaderVerdict read_alone(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset, off_t jhr_size) {
  if (nothing_to_read(offset)) {
    return offset == kJamEmptyRecordWord ? JamHeaderVerdict::kNoMessage : JamHeaderVerdict::kDamaged;
  }
  uint8_t* buf = m->buf.get();
  ssize_t got = read_at(a->jhr.fd, buf, kJamShortRead, off_t(offset));
  if (got < ssize_t(kJamHeaderSize)) return JamHeaderVerdict::kDamaged;
  bool cut = false;
  JamHeaderVerdict v = check_bytes(a, buf, std::size_t(got), offset, n, jhr_size, &cut, &m->keys);
  if (cut && std::size_t(got) == kJamShortRead) {
    const std::size_t rest = std::size_t(jam_header_bytes(buf)) - kJamShortRead;
    const ssize_t more = read_at(a->jhr.fd, buf + kJamShortRead, rest, off_t(offset) + off_t(kJamShortRead));
    if (more != ssize_t(rest)) return JamHeaderVerdict::kDamaged;
    v = check_bytes(a, buf, kJamShortRead + rest, offset, n, jhr_size, &cut, &m->keys);
  }
  m->header = buf;
  return v;
}

// The header of record n when its copy at the kept offset `kept` is the
// message's own, marked deleted: another writer may have moved the header
// since the area was opened (a longer copy at the end of .jhr, the record
// pointed at it, the old copy marked deleted last). The record is read again;
// when it names another header now, that one is read on its own, checked
// against the file's size now. Returns its verdict, or kNoMessage when the
// record still names `kept`, names no header, or cannot be read.
JamHeaderVerdict follow_moved_header(JamArea* a, JamMessage* m, uint32_t n, uint32_t kept) {
  uint8_t raw[kJamIndexRecordSize];
  if (!read_index_record_at(a->jdx.fd, kJamIndexRecordSize, n, raw)) return JamHeaderVerdict::kNoMessage;
  const uint32_t now = kept_offset(decode_jam_index_record(raw));
  if (now == kept || nothing_to_read(now)) return JamHeaderVerdict::kNoMessage;
  const off_t size = file_size(a->jhr.fd);
  return size < 0 ? JamHeaderVerdict::kNoMessage : read_alone(a, m, n, now, size);
}

// The header of record n at its kept offset, from the window when the open
// is in order (see read_header_for_read_open).
JamHeaderVerdict read_kept_header(JamArea* a, JamMessage* m, uint32_t n) {
  JamReadWindow& w = a->window;
  const bool in_order = n == w.next;
  w.next = n + 1;
  const uint32_t offset = kept(a, n);
  if (nothing_to_read(offset)) return read_alone(a, m, n, offset, a->jhr_size);
  if (!in_order || n > w.last) {
    w.last = 0;
    uint32_t reach = offset;
    const uint32_t last = in_order ? plan_window(a, n, offset, &reach) : n;
    if (last > n) read_window(a, offset, reach, last);
  }
  JamHeaderVerdict v = JamHeaderVerdict::kDamaged;
  if (w.last != 0 && take_from_window(a, m, n, offset, &v) == FromWindow::kVerdict) return v;
  return read_alone(a, m, n, offset, a->jhr_size);
}

}  // namespace

JamHeaderVerdict read_header_alone(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset) {
  return read_alone(a, m, n, offset, a->jhr_size);
}

// A read open in order (the number after the previous read open, with no
// update open since: forget_jam_read_window drops the window then) is
// served from the window when the window planned it, and a new window is
// read when the headers after it follow close behind. An open out of order
// drops the window and reads the header on its own. A header found marked
// deleted at its kept offset is looked for where the record names it now.
JamHeaderVerdict read_header_for_read_open(JamArea* a, JamMessage* m, uint32_t n) {
  const JamHeaderVerdict v = read_kept_header(a, m, n);
  const uint32_t offset = kept(a, n);
  if (v != JamHeaderVerdict::kNoMessage || nothing_to_read(offset)) return v;
  return follow_moved_header(a, m, n, offset);
}

void forget_jam_read_window(JamArea* a) {
  a->window.last = 0;
  a->window.next = 0;
}
