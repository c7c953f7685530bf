#include "msgbase/squish_window.h"

#include <new>

#include "msgbase/area_file.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_frame_check.h"
#include "msgbase/squish_handles.h"

namespace {

// Frame offset of message n (1..count) as the index gave it at open.
uint32_t indexed_frame(const SquishArea* a, uint32_t n) {
  return record_frame(a->index_records[n - 1]);
}

// Highest message number, from n on, whose frames n..that number ascend in
// the file with starts at most kWindowMaxStride apart, and whose last frame
// start lies at least kFrameShortRead before the end of a window that begins
// at message n's frame; at most kWindowMessages messages. Answers n when
// message n + 1 does not follow close behind.
uint32_t plan_window(const SquishArea* a, uint32_t n, uint32_t frame) {
  const uint32_t count = a->header.num_msg;
  const uint32_t limit = count - n < kWindowMessages - 1 ? count : n + (kWindowMessages - 1);
  uint32_t last = n;
  uint32_t prev = frame;
  while (last < limit) {
    const uint32_t f = indexed_frame(a, last + 1);
    if (f <= prev || f - prev > kWindowMaxStride) break;
    if (uint64_t(f) - frame + kFrameShortRead > kWindowSize) break;
    prev = f;
    ++last;
  }
  return last;
}

// Reads a window from message n's frame to kFrameShortRead bytes past the
// start of message `last`'s frame. Returns false (and leaves no window)
// when its buffer cannot be had or the read fails.
bool read_window(SquishArea* a, uint32_t frame, uint32_t last) {
  ReadWindow& w = a->window;
  if (!w.bytes) w.bytes.reset(new (std::nothrow) uint8_t[kWindowSize]);
  if (!w.bytes) return false;
  const std::size_t size = std::size_t(indexed_frame(a, last) - frame) + kFrameShortRead;
  const ssize_t got = read_at(a->data.fd, w.bytes.get(), size, off_t(frame));
  if (got < 0) return false;
  w.start = frame;
  w.got = std::size_t(got);
  w.last = last;
  return true;
}

// What the window holds for one frame.
enum class FromWindow { kSound, kDamaged, kCut };

// Checks the frame at `frame` in the window and, when it is sound, points
// the slot at its bytes there. A frame whose needed bytes do not all lie in
// the window is cut, and must be read on its own.
FromWindow take_from_window(const SquishArea* a, SquishMessage* m, uint32_t frame) {
  const ReadWindow& w = a->window;
  if (frame < w.start || frame - w.start > w.got) return FromWindow::kCut;
  const uint8_t* bytes = w.bytes.get() + (frame - w.start);
  const std::size_t avail = w.got - (frame - w.start);
  if (avail < kFrameControlAt || avail < frame_bytes_needed(bytes)) return FromWindow::kCut;
  if (!frame_sound(bytes, avail, frame, a->data_size, &m->clen)) return FromWindow::kDamaged;
  m->frame_bytes = bytes;
  return FromWindow::kSound;
}

}  // namespace

// kFrameShortRead bytes first, the rest of the needed bytes only when the
// control information goes beyond them.
bool read_frame_alone(const SquishArea* a, SquishMessage* m, uint32_t frame) {
  m->frame_bytes = m->buf;
  ssize_t got = read_at(a->data.fd, m->buf, kFrameShortRead, off_t(frame));
  if (got < ssize_t(kFrameControlAt)) return false;
  const std::size_t need = frame_bytes_needed(m->buf);
  if (std::size_t(got) == kFrameShortRead && need > kFrameShortRead) {
    const ssize_t more = read_at(a->data.fd, m->buf + got, need - kFrameShortRead, off_t(frame) + got);
    if (more < 0) return false;
    got += more;
  }
  return frame_sound(m->buf, std::size_t(got), frame, a->data_size, &m->clen);
}

// A read open in order (the number after the previous read open, with no
// update open since: forget_read_window drops the window then) is served from the
// window when the window planned it; any other open drops the window. Where
// there is none, a new one is read when the next frames follow close behind.
void forget_read_window(SquishArea* a) {
  a->window.last = 0;
  a->window.next = 0;
}

bool read_frame_for_read_open(SquishArea* a, SquishMessage* m, uint32_t n, uint32_t frame) {
  ReadWindow& w = a->window;
  const bool in_order = n == w.next;
  w.next = n + 1;
  if (!in_order || n > w.last) {
    w.last = 0;
    const uint32_t last = plan_window(a, n, frame);
    if (last > n) read_window(a, frame, last);
  }
  if (w.last != 0) {
    switch (take_from_window(a, m, frame)) {
      case FromWindow::kSound: return true;
      case FromWindow::kDamaged: return false;
      case FromWindow::kCut: break;
    }
  }
  return read_frame_alone(a, m, frame);
}
