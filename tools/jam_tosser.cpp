#include "jam_tosser.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "msgbase/jam_format.h"

namespace {

// Largest size a .jhr or .jdt may reach: offsets into them are 32-bit.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Full positioned read; true when all `n` bytes were read.
bool get(int fd, void* buf, std::size_t n, off_t at) { return pread(fd, buf, n, at) == ssize_t(n); }

// Full positioned write; true when all `n` bytes were written.
bool put(int fd, const void* buf, std::size_t n, off_t at) { return pwrite(fd, buf, n, at) == ssize_t(n); }

bool put(int fd, const std::string& bytes, uint64_t at) { return put(fd, bytes.data(), bytes.size(), off_t(at)); }

// Size of the file `fd`, or -1.
off_t size_of(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 ? st.st_size : -1;
}

// Reads the whole file `fd` into `*out`. Returns true when all of it was read.
bool read_whole(int fd, std::string* out) {
  const off_t size = size_of(fd);
  if (size < 0) return false;
  out->assign(std::size_t(size), '\0');
  return size == 0 || get(fd, out->data(), std::size_t(size), 0);
}

uint32_t word(const std::string& s, std::size_t at) { return get_le32(reinterpret_cast<const uint8_t*>(s.data()), at); }

void set_word(std::string& s, std::size_t at, uint32_t v) { put_le32(reinterpret_cast<uint8_t*>(s.data()), at, v); }

// Nanoseconds of the monotonic clock.
int64_t now_nanos() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sets the lock of byte 0 of .jhr to `type`, with `cmd` (F_SETLKW waits,
// F_SETLK tries once). Returns 0, or the errno of the request.
int set_lock(int fd, int cmd, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Holds the write lock on byte 0 of .jhr for the lifetime of the holder:
// waited for (F_SETLKW), or tried once (F_SETLK), in which case `busy`
// tells that another program held it. `waited` is how long taking it took.
struct LockGuard {
  int fd;
  int64_t asked = now_nanos();
  int err;
  bool held = err == 0;
  bool busy = err == EAGAIN || err == EACCES;
  int64_t waited = now_nanos() - asked;
  LockGuard(int f, int cmd) : fd(f), err(set_lock(f, cmd, F_WRLCK)) {}
  ~LockGuard() { release(); }
  void release() {
    if (held) set_lock(fd, F_SETLK, F_UNLCK);
    held = false;
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
};

// After a change, unlocked: the whole base header from the copy, with
// active_msgs moved by `active_change` and mod_counter one higher (both
// wrap as 32-bit words). Returns true when it was written.
bool write_base_header(JamTosserArea& a, int active_change) {
  set_word(a.jhr_copy, kJbActiveMsgs, word(a.jhr_copy, kJbActiveMsgs) + uint32_t(active_change));
  set_word(a.jhr_copy, kJbModCounter, word(a.jhr_copy, kJbModCounter) + 1);
  return put(a.jhr, a.jhr_copy.data(), kJamBaseHeaderSize, 0);
}

// Applies `bytes` at `at` to the copy `copy`, growing it when they end past it.
void apply(std::string& copy, uint64_t at, const std::string& bytes) {
  if (copy.size() < at + bytes.size()) copy.resize(std::size_t(at + bytes.size()), '\0');
  copy.replace(std::size_t(at), bytes.size(), bytes);
}

// Writes `bytes` at `at` of the file `fd` and into its copy. Returns true when the write was made.
bool write_through(int fd, std::string& copy, uint64_t at, const std::string& bytes) {
  if (!put(fd, bytes, at)) return false;
  apply(copy, at, bytes);
  return true;
}

// Byte offset of the record of message `number` in .jdx, or -1 when the copy has no such record.
int64_t record_at(const JamTosserArea& a, uint32_t number) {
  const uint32_t base = jam_tosser_base(a);
  if (number < base || uint64_t(number - base) >= jam_tosser_records(a)) return -1;
  return int64_t(number - base) * int64_t(kJamIndexRecordSize);
}

// The copy's fixed header at `offset`, marked deleted.
std::string deleted_fixed_header(const JamTosserArea& a, uint32_t offset) {
  std::string fixed = a.jhr_copy.substr(offset, kJamHeaderSize);
  set_word(fixed, kJhAttribute, word(fixed, kJhAttribute) | kJamAttrDeleted);
  return fixed;
}

}  // namespace

bool jam_tosser_open(const std::string& base, JamTosserArea* a) {
  a->jhr = open((base + ".jhr").c_str(), O_RDWR | O_CLOEXEC);
  a->jdt = open((base + ".jdt").c_str(), O_RDWR | O_CLOEXEC);
  a->jdx = open((base + ".jdx").c_str(), O_RDWR | O_CLOEXEC);
  bool ok = a->jhr >= 0 && a->jdt >= 0 && a->jdx >= 0;
  if (ok) {
    LockGuard g(a->jhr, F_SETLKW);
    ok = g.held && read_whole(a->jhr, &a->jhr_copy) && read_whole(a->jdx, &a->jdx_copy) &&
         a->jhr_copy.size() >= kJamBaseHeaderSize;
  }
  if (!ok) jam_tosser_close(a);
  return ok;
}

void jam_tosser_close(JamTosserArea* a) {
  for (int* fd : {&a->jhr, &a->jdt, &a->jdx}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  a->jhr_copy.clear();
  a->jdx_copy.clear();
}

uint32_t jam_tosser_records(const JamTosserArea& a) { return uint32_t(a.jdx_copy.size() / kJamIndexRecordSize); }

uint32_t jam_tosser_base(const JamTosserArea& a) {
  return a.jhr_copy.size() >= kJamBaseHeaderSize ? word(a.jhr_copy, kJbBaseMsgNum) : 0;
}

uint32_t jam_tosser_live_offset(const JamTosserArea& a, uint32_t number) {
  const int64_t at = record_at(a, number);
  if (at < 0) return 0;
  const uint32_t offset = word(a.jdx_copy, std::size_t(at) + kJxHeaderOffset);
  if (offset < kJamBaseHeaderSize || uint64_t(offset) + kJamHeaderSize > a.jhr_copy.size()) return 0;
  const uint8_t* fixed = reinterpret_cast<const uint8_t*>(a.jhr_copy.data()) + offset;
  if (!jam_signature_at(fixed) || get_le32(fixed, kJhMessageNumber) != number) return 0;
  if ((get_le32(fixed, kJhAttribute) & kJamAttrDeleted) != 0) return 0;
  if (uint64_t(offset) + kJamHeaderSize + get_le32(fixed, kJhSubfieldLen) > a.jhr_copy.size()) return 0;
  return offset;
}

// The record's number is the next one after the records in .jdx as it is
// under the lock, and the header and text go to the ends of the files as
// they are then.
uint32_t jam_tosser_append(JamTosserArea& a, const JamAreaMessage& m, int64_t* lock_wait_nanos) {
  LockGuard g(a.jhr, F_SETLKW);
  if (lock_wait_nanos) *lock_wait_nanos = g.waited;
  if (!g.held) return 0;
  const off_t jhr_end = size_of(a.jhr), jdt_end = size_of(a.jdt), jdx_end = size_of(a.jdx);
  if (jhr_end < 0 || jdt_end < 0 || jdx_end < 0) return 0;
  const uint64_t record = uint64_t(jdx_end) / kJamIndexRecordSize;
  const uint64_t number = jam_tosser_base(a) + record;
  if (number > UINT32_MAX || uint64_t(jdt_end) + m.text.size() > kMaxFileSize) return 0;
  const std::string header = encode_jam_message(m, uint32_t(number), uint32_t(jdt_end), false);
  if (uint64_t(jhr_end) + header.size() > kMaxFileSize) return 0;
  if (!put(a.jdt, m.text, uint64_t(jdt_end))) return 0;
  if (!write_through(a.jhr, a.jhr_copy, uint64_t(jhr_end), header)) return 0;
  std::string rec(kJamIndexRecordSize, '\0');
  const std::string to = jam_subfield(m, kJamSubReceiverName);
  set_word(rec, kJxUserCrc, jam_crc(reinterpret_cast<const uint8_t*>(to.data()), to.size()));
  set_word(rec, kJxHeaderOffset, uint32_t(jhr_end));
  if (!write_through(a.jdx, a.jdx_copy, record * kJamIndexRecordSize, rec)) return 0;
  g.release();
  return write_base_header(a, 1) ? uint32_t(number) : 0;
}

JamTosserResult jam_tosser_delete(JamTosserArea& a, uint32_t number) {
  const uint32_t offset = jam_tosser_live_offset(a, number);
  if (offset == 0) return JamTosserResult::kNoMessage;
  LockGuard g(a.jhr, F_SETLK);
  if (g.busy) return JamTosserResult::kBusy;
  if (!g.held) return JamTosserResult::kFailed;
  const std::string empty(kJamIndexRecordSize, '\xFF');
  if (!write_through(a.jdx, a.jdx_copy, uint64_t(record_at(a, number)), empty)) return JamTosserResult::kFailed;
  if (!write_through(a.jhr, a.jhr_copy, offset, deleted_fixed_header(a, offset))) return JamTosserResult::kFailed;
  g.release();
  return write_base_header(a, -1) ? JamTosserResult::kDone : JamTosserResult::kFailed;
}

JamTosserResult jam_tosser_rewrite(JamTosserArea& a, uint32_t number, int64_t* lock_wait_nanos) {
  const uint32_t offset = jam_tosser_live_offset(a, number);
  if (offset == 0) return JamTosserResult::kNoMessage;
  std::string header = a.jhr_copy.substr(offset, kJamHeaderSize + word(a.jhr_copy, offset + kJhSubfieldLen));
  set_word(header, kJhTimesRead, word(header, kJhTimesRead) + 1);
  LockGuard g(a.jhr, F_SETLKW);
  if (lock_wait_nanos) *lock_wait_nanos = g.waited;
  if (!g.held || !write_through(a.jhr, a.jhr_copy, offset, header)) return JamTosserResult::kFailed;
  g.release();
  return write_base_header(a, 0) ? JamTosserResult::kDone : JamTosserResult::kFailed;
}

JamTosserResult jam_tosser_move(JamTosserArea& a, uint32_t number, const JamSubfieldValue& extra,
                                int64_t* lock_wait_nanos) {
  const uint32_t offset = jam_tosser_live_offset(a, number);
  if (offset == 0) return JamTosserResult::kNoMessage;
  const uint32_t subfield_len = word(a.jhr_copy, offset + kJhSubfieldLen);
  std::string longer = a.jhr_copy.substr(offset, kJamHeaderSize + subfield_len);
  uint8_t sub[kJamSubfieldHeaderSize];
  encode_jam_subfield_header(extra.id, uint32_t(extra.data.size()), sub);
  longer.append(reinterpret_cast<const char*>(sub), sizeof sub);
  longer += extra.data;
  set_word(longer, kJhSubfieldLen, uint32_t(longer.size() - kJamHeaderSize));

  LockGuard g(a.jhr, F_SETLKW);
  if (lock_wait_nanos) *lock_wait_nanos = g.waited;
  if (!g.held) return JamTosserResult::kFailed;
  const off_t jhr_end = size_of(a.jhr);
  if (jhr_end < 0 || uint64_t(jhr_end) + longer.size() > kMaxFileSize) return JamTosserResult::kFailed;
  if (!write_through(a.jhr, a.jhr_copy, uint64_t(jhr_end), longer)) return JamTosserResult::kFailed;
  const std::size_t at = std::size_t(record_at(a, number));
  std::string rec = a.jdx_copy.substr(at, kJamIndexRecordSize);
  set_word(rec, kJxHeaderOffset, uint32_t(jhr_end));
  if (!write_through(a.jdx, a.jdx_copy, at, rec)) return JamTosserResult::kFailed;
  if (!write_through(a.jhr, a.jhr_copy, offset, deleted_fixed_header(a, offset))) return JamTosserResult::kFailed;
  g.release();
  return write_base_header(a, 0) ? JamTosserResult::kDone : JamTosserResult::kFailed;
}
