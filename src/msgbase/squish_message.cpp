// Messages of an open area: opening (with the write lock for updates),
// reading the header and control information, rewriting the links.
#include <algorithm>
#include <cstring>
#include <new>

#include "msgbase/msgbase.h"
#include "msgbase/area_file.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_frame_check.h"
#include "msgbase/squish_area.h"
#include "msgbase/squish_handles.h"
#include "msgbase/file_lock.h"
#include "msgbase/hold_gap.h"
#include "msgbase/squish_window.h"
#include "msgbase/update_lock.h"

namespace {

// Index record n (1..count) as loaded at open.
SquishIndexRecord loaded_record(const SquishArea* a, uint32_t n) {
  const uint64_t r = a->index_records[n - 1];
  return SquishIndexRecord{record_frame(r), record_uid(r), 0};
}

// Index record n (1-based) into `*rec`: read from the file, or `locked`, under
// the lock, as a held batch read it. Returns true when all of it was had.
bool index_record(const SquishArea* a, uint32_t n, bool locked, SquishIndexRecord* rec) {
  uint8_t raw[kIndexRecordSize];
  const uint8_t* got = index_record_bytes(locked ? &a->updates.batch : nullptr, a->index.fd, n, kIndexRecordSize, raw);
  if (got) *rec = decode_index_record(got);
  return got != nullptr;
}

// Re-reads index record n, as index_record does, and compares it with
// `seen`. Returns true when it still names the same unique id at the same
// frame offset; false when it differs or cannot be read (another program
// deleted or moved messages since the area was opened).
bool index_record_unchanged(const SquishArea* a, uint32_t n, bool locked, const SquishIndexRecord& seen) {
  SquishIndexRecord now;
  return index_record(a, n, locked, &now) && now.frame == seen.frame && now.uid == seen.uid;
}

// Finds, under the lock, the index record that holds the unique id of
// message n, `seen.uid`, now. The record that the last such search found
// tells how far deletes have shifted the numbers, so the record that far
// below n is tried first; otherwise, as unique ids ascend through the index,
// a binary search over the records of the current message count (read from
// the data header) finds it. Returns its number when it names the same
// frame offset as `seen`: the same message, renumbered by deletes before it.
// Returns 0 when the id is gone (the message was deleted), when it names
// another frame, or when a read fails.
uint32_t renumbered_record(SquishArea* a, uint32_t n, const SquishIndexRecord& seen) {
  SquishIndexRecord now;
  const uint32_t guess = n - std::min(a->renumber_shift, n - 1);
  if (guess != n && index_record(a, guess, true, &now) && now.uid == seen.uid) {
    return now.frame == seen.frame ? guess : 0;
  }
  uint8_t raw[4];
  if (read_at(a->data.fd, raw, sizeof raw, off_t(kDhNumMsg)) != ssize_t(sizeof raw)) return 0;
  uint32_t lo = 1, hi = std::min(get_le32(raw, 0), kMaxAreaMessages);
  while (lo <= hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    if (!index_record(a, mid, true, &now)) return 0;
    if (now.uid == seen.uid) {
      if (now.frame != seen.frame) return 0;
      a->renumber_shift = mid < n ? n - mid : 0;
      return mid;
    }
    if (now.uid < seen.uid) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return 0;
}

// True when a frame header with the frame id stands at `frame`; it is
// stored in `*fh` when asked for. Bytes without the id claim nothing.
bool frame_id_at(const SquishArea* a, uint32_t frame, SquishFrameHeader* fh = nullptr) {
  uint8_t raw[kFrameHeaderSize];
  if (read_at(a->data.fd, raw, sizeof raw, off_t(frame)) != ssize_t(sizeof raw)) return false;
  const SquishFrameHeader h = decode_frame_header(raw);
  if (fh) *fh = h;
  return h.id == kFrameId;
}

// End of the frame at `frame` as a sound frame header `fh` claims it.
uint64_t claimed_end(uint32_t frame, const SquishFrameHeader& fh) {
  return uint64_t(frame) + kFrameHeaderSize + fh.frame_length;
}

// Notes where message n's frame ends, from a read open that found it sound,
// so that the first update need not read that frame header again. An end
// past 4 GiB is noted as 2^32 - 1, beyond every frame offset. Nothing is
// noted when the list cannot be had.
void note_frame_end(SquishArea* a, uint32_t n, uint64_t end) {
  if (!a->frame_ends) a->frame_ends.reset(new (std::nothrow) uint32_t[a->header.num_msg]());
  if (a->frame_ends) a->frame_ends[n - 1] = uint32_t(std::min<uint64_t>(end, UINT32_MAX));
}

// The first offset of the area's sorted frame list at or after `from`
// (after `from` when `after`) below `below` whose bytes hold a frame id, or
// 0 when there is none; its frame header is stored in `*fh` when asked for.
uint32_t listed_frame_in(const SquishArea* a, uint64_t from, bool after, uint64_t below,
                         SquishFrameHeader* fh = nullptr) {
  const uint32_t* begin = a->sorted_frames.get();
  const uint32_t* end = begin + a->sorted_count;
  const uint32_t start = uint32_t(std::min<uint64_t>(from, UINT32_MAX));
  const uint32_t* p = after ? std::upper_bound(begin, end, start) : std::lower_bound(begin, end, start);
  for (; p != end && *p < below; ++p) {
    if (*p >= from && frame_id_at(a, *p, fh)) return *p;
  }
  return 0;
}

// The end of the bytes that the frame at `frame`, with the frame header `fh`,
// may be believed to claim. Its frame header is its own in any case. Its
// message (the frame header's msg_length) is believed unless it runs past
// the end of the file, or the next frame of the list starts inside it and
// the chain says that frame follows this one (the two name each other as
// next and prev): then the lengths are what lies. Its slack (up to
// frame_length) is believed unless it runs past the end of the file or
// another listed frame starts inside it. So a frame whose lengths lie is
// damaged on its own, and does not take its neighbours with it, while a
// frame header that stands inside another message's text (named by a
// damaged index record) is still covered by that message.
uint64_t believable_end(const SquishArea* a, uint32_t frame, const SquishFrameHeader& fh) {
  const uint64_t header_end = uint64_t(frame) + kFrameHeaderSize;
  const uint64_t used_end = header_end + std::min(fh.msg_length, fh.frame_length);
  const uint64_t claim_end = header_end + fh.frame_length;
  const uint64_t size = uint64_t(a->data_size);
  if (used_end > size) return header_end;
  SquishFrameHeader next_fh;
  const uint32_t next = listed_frame_in(a, frame, true, used_end, &next_fh);
  if (next != 0 && fh.next_frame == next && next_fh.prev_frame == frame) return header_end;
  if (claim_end > size || listed_frame_in(a, used_end, false, claim_end) != 0) return used_end;
  return claim_end;
}

// Makes, once at the first update open, the area's ascending list of the
// index's frame offsets (those past the data header) and, for each entry,
// the furthest end of file that the frames up to it may be believed to
// claim (believable_end). A frame can be claimed by any frame before it,
// however far back, and by one that a listed offset without the id hides
// from its neighbours, so every listed frame counts. Where a read open has
// seen a frame, its end is known, and a frame that ends before the next
// listed offset and inside the file claims just that without a read; every
// other frame header is read here. Then it notes, for every message, whether
// its frame as the index named it at open could be updated as far as the
// area's own structure tells (the rules of frame_stands_alone). Returns
// false when the lists cannot be had.
bool sort_frames(SquishArea* a) {
  if (a->sorted_frames) return true;
  const uint32_t count = a->header.num_msg;
  const std::size_t size = count ? count : 1;
  // Offset in the high half, message number in the low half, so that one
  // sort keeps each offset with the message it belongs to.
  std::unique_ptr<uint64_t[]> keyed(new (std::nothrow) uint64_t[size]);
  std::unique_ptr<uint32_t[]> sorted(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<uint32_t[]> claimed(new (std::nothrow) uint32_t[size]);
  std::unique_ptr<uint8_t[]> updatable(new (std::nothrow) uint8_t[size / 8 + 1]());
  if (!keyed || !sorted || !claimed || !updatable) return false;
  std::size_t used = 0;
  bool in_order = true;
  for (uint32_t n = 1; n <= count; ++n) {
    const uint32_t frame = loaded_record(a, n).frame;
    if (frame < a->header.len) continue;
    keyed[used] = uint64_t(frame) << 32 | n;
    in_order = in_order && (used == 0 || keyed[used - 1] < keyed[used]);
    ++used;
  }
  // An area written in order needs no sort (a tosser appends in order).
  if (!in_order) std::sort(keyed.get(), keyed.get() + used);
  for (std::size_t i = 0; i < used; ++i) sorted[i] = uint32_t(keyed[i] >> 32);
  a->sorted_frames = std::move(sorted);
  a->sorted_count = used;
  uint64_t reach = 0;
  for (std::size_t i = 0; i < used; ++i) {
    const uint32_t frame = a->sorted_frames[i];
    const uint32_t n = uint32_t(keyed[i]);
    const uint64_t known = a->frame_ends ? a->frame_ends[n - 1] : 0;
    const uint64_t next = i + 1 < used ? a->sorted_frames[i + 1] : UINT64_MAX;
    uint64_t end = 0;
    bool believable = false;
    SquishFrameHeader fh;
    if (known != 0 && known <= next && known <= uint64_t(a->data_size)) {
      end = known;
      believable = true;
    } else if (frame_id_at(a, frame, &fh)) {
      end = believable_end(a, frame, fh);
      believable = end == uint64_t(frame) + kFrameHeaderSize + fh.frame_length;
    }
    const bool twice = (i > 0 && a->sorted_frames[i - 1] == frame) || next == frame;
    const bool covered = reach > frame;
    if (believable && !twice && !covered &&
        (next >= uint64_t(frame) + kFrameControlAt ||
         listed_frame_in(a, frame, true, uint64_t(frame) + kFrameControlAt) == 0)) {
      updatable[(n - 1) / 8] |= uint8_t(1u << ((n - 1) % 8));
    }
    reach = std::max(reach, end);
    claimed[i] = uint32_t(std::min<uint64_t>(reach, UINT32_MAX));
  }
  a->claimed_to = std::move(claimed);
  a->updatable = std::move(updatable);
  return true;
}

// True when the frame at `frame`, whose frame header `fh` was just read,
// may be written: it claims nothing that cannot be believed (believable_end:
// its lengths run neither past the end of the file nor over its
// neighbours), no other record names the same offset, no frame listed after
// it starts inside its headers, and no frame listed before it may be
// believed to claim bytes after `frame`. Listed offsets whose bytes hold no
// frame id are no frames and claim nothing. So a frame header that happens
// to stand inside another message's text, and that a damaged index record
// points to, is never written into, and a frame whose own lengths lie is not
// written either, while its neighbours are.
// The rules were applied to every frame once, when the frame list was made;
// a frame that passed them then and whose claim is still the one seen then
// passes them now (a frame header's lengths are not rewritten in place), so
// only the others are looked at again.
bool frame_stands_alone(SquishArea* a, uint32_t n, uint32_t frame, const SquishFrameHeader& fh) {
  if (!sort_frames(a)) return false;
  const uint64_t claim = claimed_end(frame, fh);
  if (loaded_record(a, n).frame == frame && a->frame_ends &&
      a->frame_ends[n - 1] == uint32_t(std::min<uint64_t>(claim, UINT32_MAX)) &&
      ((a->updatable[(n - 1) / 8] >> ((n - 1) % 8)) & 1)) {
    return true;
  }
  if (believable_end(a, frame, fh) != uint64_t(frame) + kFrameHeaderSize + fh.frame_length) return false;
  if (listed_frame_in(a, frame, true, uint64_t(frame) + kFrameControlAt) != 0) return false;
  const uint32_t* begin = a->sorted_frames.get();
  const uint32_t* end = begin + a->sorted_count;
  const uint32_t* first = std::lower_bound(begin, end, frame);
  if (end - first > 1 && first[1] == frame) return false;  // two records name this frame
  const std::size_t before = std::size_t(first - begin);
  return before == 0 || a->claimed_to[before - 1] <= frame;
}

// The frame that the frame chain puts in the place of message n, whose
// index record names none (offset 0: a current writer's append and delete
// in the same moment can leave such a record for a sound frame that it
// still reads). It is the frame that message n - 1's frame names as next
// (for message 1, the data header's first frame), when that frame names
// message n - 1's frame as prev (0 for message 1) and message n + 1's frame
// as next (0 for the last message), and message n + 1's frame names it as
// prev: both neighbours agree. Returns its offset, or 0 when the chain does
// not tell one (a neighbour without a frame, or with offset 0 itself).
uint32_t chained_frame(const SquishArea* a, uint32_t n) {
  const uint32_t count = a->header.num_msg;
  const uint32_t prev = n > 1 ? loaded_record(a, n - 1).frame : 0;
  const uint32_t next = n < count ? loaded_record(a, n + 1).frame : 0;
  if ((n > 1 && prev < a->header.len) || (n < count && next < a->header.len)) return 0;
  SquishFrameHeader fh;
  uint32_t frame = a->header.begin_frame;
  if (n > 1) {
    if (!frame_id_at(a, prev, &fh)) return 0;
    frame = fh.next_frame;
  }
  if (frame < a->header.len || frame == prev || frame == next) return 0;
  if (!frame_id_at(a, frame, &fh) || fh.prev_frame != prev || fh.next_frame != next) return 0;
  if (n < count && (!frame_id_at(a, next, &fh) || fh.prev_frame != frame)) return 0;
  return frame;
}

// True when a record of the index names `frame` (the sorted list is made).
bool frame_listed(SquishArea* a, uint32_t frame) {
  return sort_frames(a) && std::binary_search(a->sorted_frames.get(), a->sorted_frames.get() + a->sorted_count, frame);
}

// The frame to read for message n with the record `rec` as loaded at open:
// the record's own, or for a record of offset 0 the one the chain puts
// there; 0 when there is none.
uint32_t frame_of_record(const SquishArea* a, uint32_t n, const SquishIndexRecord& rec) {
  if (rec.frame == 0) return chained_frame(a, n);
  return rec.frame >= a->header.len ? rec.frame : 0;
}

// Where another program's change to the area shows: the sizes of .sqd and
// .sqi and the data header, which every append and delete rewrites.
AreaWatch squish_change_watch(const SquishArea* area) {
  return AreaWatch{area->data.fd, area->index.fd, 0, kDataHeaderSize};
}

// Takes the write lock for updates: checks that the area can be written,
// makes what update opens need before the lock (the frame list, and for a
// batch its buffers), so that other programs do not wait for it and a
// failure to allocate it is told apart from a refused message, and for a
// batch leaves the lock free for the gap after the previous hold. Returns
// true when held, or false with the reason in update_failure.
bool take_squish_update_lock(SquishArea* area, bool batch) {
  if (!updates_allowed(area->updates)) return false;
  const bool made = sort_frames(area) && (!batch || batch_buffers(area->updates.batch, kIndexRecordSize));
  return take_update_lock(area->data.fd, area->updates, batch, made, squish_change_watch(area));
}

// Releases the lock that take_squish_update_lock took (none in a dry run),
// setting the gap after a batch's hold. Returns true on success.
bool release_squish_update_lock(SquishArea* area) { return release_update_lock(area->data.fd, area->updates); }

// Opens message n for update. Outside an area_lock batch it takes the
// area's write lock itself (take_update_lock); inside a batch, area_lock has
// done that. Under the lock it
// confirms that index record n is unchanged since the area was opened (or,
// when another program deleted messages before it, that the record holding
// its unique id now names the same frame), reads the frame's headers on
// their own just before the update writes them, never from a copy the batch
// made when it began, so that another program's rewrite since (a reader
// marking the message read, say) is what the update merges with, and checks
// that no other listed frame overlaps it. A lock of its own is
// released on any failure. Notes why it failed in the area's update_failure.
// Returns true with the slot filled.
// Reads, under the lock, the frame header and the message header at `frame`
// into the slot with one read of their own, just before the update that
// writes them, and checks them (frame_headers_sound) against the data file
// as it is now (a batch asks its size once, when it takes the lock). Returns
// true when they are sound.
bool read_headers_for_update(const SquishArea* a, SquishMessage* m, uint32_t frame) {
  const off_t now = a->updates.batch.held ? a->updates.batch.file_size : file_size(a->data.fd);
  m->frame_bytes = m->buf;
  const ssize_t got = read_at(a->data.fd, m->buf, kFrameControlAt, off_t(frame));
  return now >= 0 && got >= 0 && frame_headers_sound(m->buf, std::size_t(got), frame, a->data_size, now, &m->clen);
}

// A record of offset 0 is followed through the chain again under the lock,
// and its frame must be named by no record at all.
bool open_for_update(SquishArea* area, SquishMessage* m, uint32_t n, const SquishIndexRecord& rec, uint32_t* frame) {
  const bool own_lock = !area->updates.batch.held;
  if (own_lock && !take_squish_update_lock(area, false)) return false;
  const bool found =
      index_record_unchanged(area, n, true, rec) || (rec.frame != 0 && renumbered_record(area, n, rec) != 0);
  // Not found: another program deleted it, or moved it to another frame.
  if (!found) area->updates.update_failure = kOpenNoMessage;
  *frame = found ? frame_of_record(area, n, rec) : 0;
  if (*frame == 0 || !read_headers_for_update(area, m, *frame) ||
      !frame_stands_alone(area, n, *frame, decode_frame_header(m->buf)) ||
      (rec.frame == 0 && frame_listed(area, *frame))) {
    if (own_lock) release_squish_update_lock(area);
    return false;
  }
  return true;
}

}  // namespace

// The message is the area's one slot. An update open is made by
// open_for_update; a read open reads the frame without a lock.
bool squish_message_open(SquishArea* area, uint16_t mode, uint32_t n) {
  if (mode != kOpenRead && mode != kOpenReread && mode != kOpenUpdate) return false;
  area->updates.update_failure = kUpdateRefused;
  SquishMessage* m = &area->message;
  if (m->open || n == 0 || n > area->header.num_msg) return false;
  const SquishIndexRecord rec = loaded_record(area, n);
  uint32_t frame = 0;
  if (mode == kOpenUpdate) {
    // The write may land in the read-ahead window: later read opens read afresh.
    forget_read_window(area);
    if (!open_for_update(area, m, n, rec, &frame)) return false;
  } else if (mode == kOpenReread) {
    if (!index_record_unchanged(area, n, false, rec)) return false;
    frame = frame_of_record(area, n, rec);
    if (frame == 0 || !read_frame_alone(area, m, frame)) return false;
  } else {
    frame = frame_of_record(area, n, rec);
    if (frame == 0 || !read_frame_for_read_open(area, m, n, frame)) return false;
    if (rec.frame != 0) note_frame_end(area, n, claimed_end(frame, decode_frame_header(m->frame_bytes)));
  }
  m->open = true;
  m->control_read = mode != kOpenUpdate;
  m->locked = mode == kOpenUpdate && !area->updates.batch.held;
  m->mode = mode;
  m->number = n;
  m->frame = frame;
  return true;
}

// The header and the first 2048 control bytes come from the frame read at
// open (a null `header` is passed over); only a larger buffer, or the control
// information of an update open (which read the headers alone), needs one
// more positioned read. Failures answer -1.
int32_t squish_message_read(SquishArea* area, MessageHeader* header, uint32_t ctrl_len, char* ctrl) {
  SquishMessage* msg = &area->message;
  if (!msg->open) return -1;
  if (header) std::memcpy(header->bytes, msg->frame_bytes + kFrameHeaderAt, kHeaderSize);
  if (ctrl_len == 0) return 0;
  std::size_t want = std::min<std::size_t>(msg->clen, ctrl_len - 1);
  std::size_t have = msg->control_read ? std::min(want, kControlBufferSize) : 0;
  std::memcpy(ctrl, msg->frame_bytes + kFrameControlAt, have);
  if (want > have) {
    off_t at = off_t(msg->frame) + off_t(kFrameControlAt + have);
    if (read_at(area->data.fd, ctrl + have, want - have, at) != ssize_t(want - have)) {
      ctrl[0] = 0;
      return -1;
    }
  }
  ctrl[want] = 0;
  return 0;
}

// One positioned write of the link bytes: the reply-to link and slots 0..8,
// and the tenth field only when it changes and is no own unique id. The
// header kept from the read under the lock is brought up to date with it.
// A dry run writes nothing. Failures answer -1.
int16_t squish_message_write(SquishArea* area, const MessageHeader* header) {
  SquishMessage* msg = &area->message;
  if (!msg->open || msg->mode != kOpenUpdate || !(msg->locked || area->updates.batch.held)) return -1;
  uint8_t* stored = msg->buf + kFrameHeaderAt;
  const bool own_uid = (get_le32(stored, kMhAttr) & kAttrUidValid) != 0;
  const bool tenth_changes = get_le32(stored, kMhOwnUid) != get_le32(header->bytes, kMhOwnUid);
  const std::size_t end = !own_uid && tenth_changes ? kMhDateText : kMhOwnUid;
  std::size_t size = end - kReplyToOffset;
  off_t at = off_t(msg->frame) + off_t(kFrameHeaderAt + kReplyToOffset);
  if (!area->updates.dry_run && !write_at(area->data.fd, header->bytes + kReplyToOffset, size, at)) return -1;
  std::memcpy(stored + kReplyToOffset, header->bytes + kReplyToOffset, size);
  return 0;
}

int16_t squish_message_close(SquishArea* area) {
  SquishMessage* msg = &area->message;
  if (!msg->open) return -1;
  bool ok = !msg->locked || release_squish_update_lock(area);
  msg->open = false;
  msg->locked = false;
  return ok ? 0 : -1;
}

// A record of offset 0 is asked of the chain and of its frame, as its update open will.
int32_t squish_message_updatable(SquishArea* area, uint32_t n) {
  if (n == 0 || n > area->header.num_msg) return 0;
  if (!sort_frames(area)) return -1;
  const SquishIndexRecord rec = loaded_record(area, n);
  if (rec.frame != 0) return (area->updatable[(n - 1) / 8] >> ((n - 1) % 8)) & 1;
  SquishMessage probe;
  const uint32_t frame = chained_frame(area, n);
  return frame != 0 && read_frame_alone(area, &probe, frame) &&
         frame_stands_alone(area, n, frame, decode_frame_header(probe.buf)) && !frame_listed(area, frame);
}

// The lock is taken by take_update_lock, as for a batch (after the gap, with
// the batch's buffer made first); batch_begin then reads the batch's index
// records under it.
int16_t squish_area_lock(SquishArea* area, uint32_t first, uint32_t last) {
  area->updates.update_failure = kUpdateRefused;
  if (area->updates.batch.held || area->message.open || first == 0 || first > last || last > area->header.num_msg) return -1;
  if (!take_squish_update_lock(area, true)) return -1;
  batch_begin(area->updates.batch, area->data.fd, area->index.fd, first, last);
  return 0;
}

// batch_end sets the gap that the next batch waits for.
int16_t squish_area_unlock(SquishArea* area) {
  if (!area->updates.batch.held || area->message.open) return -1;
  const bool ok = release_squish_update_lock(area);
  batch_end(area->updates.batch);
  return ok ? 0 : -1;
}
