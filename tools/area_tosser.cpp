#include "area_tosser.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"

namespace {

// Full positioned read; true when all `n` bytes were read.
bool get(int fd, void* buf, std::size_t n, off_t at) { return pread(fd, buf, n, at) == ssize_t(n); }

// Full positioned write; true when all `n` bytes were written.
bool put(int fd, const void* buf, std::size_t n, off_t at) { return pwrite(fd, buf, n, at) == ssize_t(n); }

// Writes the 32-bit field at byte `field` of the frame header at `frame`.
bool put_frame_field(int fd, uint32_t frame, std::size_t field, uint32_t v) {
  uint8_t b[4];
  put_le32(b, 0, v);
  return put(fd, b, 4, off_t(frame) + off_t(field));
}

// The exclusive lock on byte 0 of the .sqd that Squish programs share; waits for it.
bool lock(int fd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  while (fcntl(fd, F_SETLKW, &fl) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Nanoseconds of the monotonic clock.
int64_t now_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Holds the area lock for the lifetime of the holder; `waited` is how long
// taking it took.
struct LockGuard {
  int fd;
  int64_t asked = now_nanos();
  bool held;
  int64_t waited = now_nanos() - asked;
  explicit LockGuard(int f) : fd(f), held(lock(f, F_WRLCK)) {}
  ~LockGuard() {
    if (held) lock(fd, F_UNLCK);
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
};

bool read_header(const TosserArea& a, SquishDataHeader* h) {
  uint8_t raw[kDataHeaderSize];
  if (!get(a.sqd, raw, sizeof raw, 0)) return false;
  *h = decode_data_header(raw);
  return true;
}

bool write_header(const TosserArea& a, const SquishDataHeader& h) {
  uint8_t raw[kDataHeaderSize];
  encode_data_header(h, raw);
  return put(a.sqd, raw, sizeof raw, 0);
}

// Copies `s` into the zero-filled field of `size` bytes at `p + at`, cut to fit.
void put_text(uint8_t* p, std::size_t at, std::size_t size, const std::string& s) {
  std::memcpy(p + at, s.data(), s.size() < size ? s.size() : size);
}

// Finds the first frame of the free chain with room for `length` bytes
// and takes it off the free chain (its neighbours, or free_frame and
// last_free_frame in `h`, point past it). Returns its offset and sets
// *room to its frame_length; 0 when none fits or a read or write failed.
uint32_t take_free_frame(const TosserArea& a, SquishDataHeader& h, uint32_t length, uint32_t* room) {
  for (uint32_t at = h.free_frame; at != 0;) {
    uint8_t raw[kFrameHeaderSize];
    if (!get(a.sqd, raw, sizeof raw, at)) return 0;
    const SquishFrameHeader f = decode_frame_header(raw);
    if (f.frame_length < length) {
      at = f.next_frame;
      continue;
    }
    if (f.prev_frame != 0) {
      if (!put_frame_field(a.sqd, f.prev_frame, kFhNextFrame, f.next_frame)) return 0;
    } else {
      h.free_frame = f.next_frame;
    }
    if (f.next_frame != 0) {
      if (!put_frame_field(a.sqd, f.next_frame, kFhPrevFrame, f.prev_frame)) return 0;
    } else {
      h.last_free_frame = f.prev_frame;
    }
    *room = f.frame_length;
    return at;
  }
  return 0;
}

}  // namespace

// Opens both files read-write. Returns true, or false with nothing left open.
bool tosser_open(const std::string& base, TosserArea* a) {
  a->sqd = open((base + ".sqd").c_str(), O_RDWR | O_CLOEXEC);
  a->sqi = open((base + ".sqi").c_str(), O_RDWR | O_CLOEXEC);
  if (a->sqd >= 0 && a->sqi >= 0) return true;
  tosser_close(a);
  return false;
}

// Closes both descriptors (closing the .sqd drops the lock as well).
void tosser_close(TosserArea* a) {
  if (a->sqd >= 0) close(a->sqd);
  if (a->sqi >= 0) close(a->sqi);
  a->sqd = a->sqi = -1;
}

// Reads num_msg under the lock. Returns it, or 0 on failure.
uint32_t tosser_count(const TosserArea& a) {
  LockGuard g(a.sqd);
  SquishDataHeader h;
  return g.held && read_header(a, &h) ? h.num_msg : 0;
}

// Writes the new message (frame header, message header with `m`'s names,
// subject and attributes, control information, text) into a free frame
// that fits, when `reuse` asks for it and one does (its slack keeps the
// old bytes), or else at end_frame; links it after last_frame, writes its
// index record after the last one and then the data header with the new
// counts, unique id counter and chain ends. Returns the message's unique
// id, or 0 when the lock or a read or write failed.
uint32_t tosser_append(const TosserArea& a, const AreaMessage& m, bool reuse, bool* reused,
                       int64_t* lock_wait_nanos) {
  LockGuard g(a.sqd);
  if (lock_wait_nanos) *lock_wait_nanos = g.waited;
  SquishDataHeader h;
  if (!g.held || !read_header(a, &h)) return 0;
  const uint32_t uid = h.uid;
  const uint32_t length = uint32_t(kHeaderSize + m.control.size() + m.text.size());
  uint32_t room = length;
  uint32_t frame = reuse ? take_free_frame(a, h, length, &room) : 0;
  *reused = frame != 0;
  if (frame == 0) frame = h.end_frame;

  std::vector<uint8_t> bytes(kFrameHeaderSize + length, 0);
  SquishFrameHeader f;
  f.prev_frame = h.last_frame;
  f.frame_length = room;
  f.msg_length = length;
  f.clen = uint32_t(m.control.size());
  encode_frame_header(f, bytes.data());
  uint8_t* mh = bytes.data() + kFrameHeaderSize;
  put_le32(mh, kMhAttr, m.attr);
  put_text(mh, kMhFrom, kMhNameSize, m.from);
  put_text(mh, kMhTo, kMhNameSize, m.to);
  put_text(mh, kMhSubject, kMhSubjectSize, m.subject);
  std::memcpy(mh + kHeaderSize, m.control.data(), m.control.size());
  std::memcpy(mh + kHeaderSize + m.control.size(), m.text.data(), m.text.size());
  if (!put(a.sqd, bytes.data(), bytes.size(), frame)) return 0;
  if (h.last_frame != 0 && !put_frame_field(a.sqd, h.last_frame, kFhNextFrame, frame)) return 0;

  uint8_t rec[kIndexRecordSize];
  const uint8_t* to = reinterpret_cast<const uint8_t*>(m.to.data());
  encode_index_record(SquishIndexRecord{frame, uid, squish_name_hash(to, m.to.size(), m.attr)}, rec);
  if (!put(a.sqi, rec, sizeof rec, off_t(h.num_msg) * off_t(kIndexRecordSize))) return 0;

  if (h.begin_frame == 0) h.begin_frame = frame;
  h.last_frame = frame;
  if (!*reused) h.end_frame = frame + uint32_t(kFrameHeaderSize) + length;
  h.num_msg += 1;
  h.high_msg += 1;
  h.uid = uid + 1;
  return write_header(a, h) ? uid : 0;
}

// Takes message n out of the message chain (its neighbours, or begin_frame
// and last_frame, point past it), puts its frame at the end of the free
// chain with type 1, moves the index records after n down by one and cuts
// the index to the new count, and writes the data header with both counts
// one lower. Returns the message's unique id, or 0 when n is out of range
// or the lock or a read or write failed.
uint32_t tosser_delete(const TosserArea& a, uint32_t n) {
  LockGuard g(a.sqd);
  SquishDataHeader h;
  if (!g.held || !read_header(a, &h) || n == 0 || n > h.num_msg) return 0;
  uint8_t rec[kIndexRecordSize];
  if (!get(a.sqi, rec, sizeof rec, off_t(n - 1) * off_t(kIndexRecordSize))) return 0;
  const SquishIndexRecord gone = decode_index_record(rec);
  uint8_t raw[kFrameHeaderSize];
  if (!get(a.sqd, raw, sizeof raw, gone.frame)) return 0;
  SquishFrameHeader f = decode_frame_header(raw);

  if (f.prev_frame != 0) {
    if (!put_frame_field(a.sqd, f.prev_frame, kFhNextFrame, f.next_frame)) return 0;
  } else {
    h.begin_frame = f.next_frame;
  }
  if (f.next_frame != 0) {
    if (!put_frame_field(a.sqd, f.next_frame, kFhPrevFrame, f.prev_frame)) return 0;
  } else {
    h.last_frame = f.prev_frame;
  }
  f.frame_type = kFrameFree;
  f.next_frame = 0;
  f.prev_frame = h.last_free_frame;
  encode_frame_header(f, raw);
  if (!put(a.sqd, raw, sizeof raw, gone.frame)) return 0;
  if (h.last_free_frame != 0) {
    if (!put_frame_field(a.sqd, h.last_free_frame, kFhNextFrame, gone.frame)) return 0;
  } else {
    h.free_frame = gone.frame;
  }
  h.last_free_frame = gone.frame;

  const std::size_t tail = std::size_t(h.num_msg - n) * kIndexRecordSize;
  std::vector<uint8_t> later(tail);
  if (tail && (!get(a.sqi, later.data(), tail, off_t(n) * off_t(kIndexRecordSize)) ||
               !put(a.sqi, later.data(), tail, off_t(n - 1) * off_t(kIndexRecordSize))))
    return 0;
  if (ftruncate(a.sqi, off_t(h.num_msg - 1) * off_t(kIndexRecordSize)) != 0) return 0;

  h.num_msg -= 1;
  h.high_msg -= 1;
  return write_header(a, h) ? gone.uid : 0;
}
