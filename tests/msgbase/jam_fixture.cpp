/*
 * Builds small JAM areas, copies their files to and from memory, and works out from those bytes
 * what a read open must give. The expectation side calls nothing in the message base layer, so
 * tests can hold the layer's answers against an independent reading. It starts from a snapshot,
 * follows an index record to its header, checks that header step by step and returns the header
 * and subfield bytes, which can then be searched for a single subfield.
 */
#include "jam_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"

JamSnapshot jam_snapshot(const std::string& base) {
  return JamSnapshot{read_file(base + ".jhr"), read_file(base + ".jdt"), read_file(base + ".jdx")};
}

// Stops at the first write that fails, so false can mean that some files are restored and others
// not.
bool jam_restore(const std::string& base, const JamSnapshot& s) {
  return write_file(base + ".jhr", s.jhr) && write_file(base + ".jdt", s.jdt) && write_file(base + ".jdx", s.jdx);
}

bool make_jam(const std::string& base, const std::vector<JamAreaMessage>& messages, const JamAreaSettings& settings) {
  std::string err;
  const bool ok = write_jam_area(base, messages, settings, &err);
  EXPECT_TRUE(ok) << err;
  return ok;
}

std::vector<JamAreaMessage> jam_five_messages() {
  std::vector<JamAreaMessage> m;
  m.push_back(jam_message("Alice", "Root", "2:5020/1 00000001", "", "root text\r"));
  m.push_back(jam_message("Bob", "Re: Root", "2:5020/2 00000002", "2:5020/1 00000001", "reply\r"));
  m.push_back(jam_message("Carol", "Gone", "2:5020/3 00000003", "2:5020/1 00000001", "deleted\r"));
  m[2].state = JamMessageState::kDeleted;
  m.push_back(jam_message("Dave", "Purged", "2:5020/4 00000004", "", "purged\r"));
  m[3].state = JamMessageState::kPurged;
  m.push_back(jam_message("Erin", "Re: Root", "2:5020/5 00000005", "2:5020/1 00000001", "moved\r"));
  m[4].state = JamMessageState::kMoved;
  // Message 5 starts with its link to message 1 already set; no other message here is given one.
  m[4].reply_to = 1;
  return m;
}

bool write_from_another_process(const std::string& path, off_t at, const std::string& bytes) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int fd = open(path.c_str(), O_WRONLY);
    const bool ok = fd >= 0 && pwrite(fd, bytes.data(), bytes.size(), at) == ssize_t(bytes.size());
    // _exit skips the exit handlers and stdio buffers inherited from the test process, which would
    // otherwise run or be flushed twice.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AreaHandle* open_jam(const std::string& base, bool dry_run) {
  return area_open(base.c_str(), dry_run ? kAreaOpenDryRun : kAreaOpenWord0, kJamAreaType);
}

namespace {

// Offset that record k of `jdx` names when it names one that may hold a
// header, else 0 (an empty record, an offset word of 0xFFFFFFFF).
uint64_t named_offset(const std::string& jdx, uint32_t k) {
  // Records count from 1 and take 8 bytes: record 3 starts at byte 16 and its offset word at byte
  // 20.
  const std::size_t rec = std::size_t(k - 1) * 8;
  const uint32_t at = get32(jdx, rec + 4);
  return at == 0xFFFFFFFFu ? 0 : at;
}

bool signature_at(const std::string& jhr, uint64_t at) {
  // The size check must come first, as compare throws when `at` is past the end. The explicit
  // length 4 keeps the NUL in the signature.
  return at + 4 <= jhr.size() && jhr.compare(at, 4, std::string("JAM\0", 4)) == 0;
}

// True when another record names an offset inside the `size` bytes of
// record n's header at `at` (past `at` itself) where the signature stands.
bool runs_into_another(const JamSnapshot& s, uint32_t n, uint64_t at, uint64_t size) {
  const uint32_t records = uint32_t(s.jdx.size() / 8);
  for (uint32_t k = 1; k <= records; ++k) {
    const uint64_t p = named_offset(s.jdx, k);
    // With a header at 1024 and size 100, an offset of 1100 counts if the signature stands there,
    // but 1124 does not. A record naming the same offset is no overlap.
    if (k != n && p >= 1024 && p > at && p < at + size && signature_at(s.jhr, p)) return true;
  }
  return false;
}

}  // namespace

// The failure starts as kUpdateRefused, so a bare return of e means damaged. The order of checks
// decides the answer: a deleted message with an oversized length is still no message.
JamExpected jam_expected(const JamSnapshot& s, uint32_t base_msg_num, uint32_t n) {
  JamExpected e;
  const std::size_t rec = std::size_t(n - 1) * 8;
  if (get32(s.jdx, rec) == 0xFFFFFFFFu && get32(s.jdx, rec + 4) == 0xFFFFFFFFu) {
    e.failure = kOpenNoMessage;
    return e;
  }
  const uint64_t at = get32(s.jdx, rec + 4);
  if (at < 1024 || at + 76 > s.jhr.size() || s.jhr.compare(at, 4, std::string("JAM\0", 4)) != 0) return e;
  // Summed in 64 bits, so a base of 0xFFFFFFFF with n = 2 gives 0x100000000 and matches no stored
  // number instead of wrapping to 0.
  if (get32(s.jhr, at + 48) != uint64_t(base_msg_num) + n - 1) return e;
  if (get32(s.jhr, at + 52) & 0x80000000u) {
    e.failure = kOpenNoMessage;
    return e;
  }
  const uint64_t len = get32(s.jhr, at + 8);
  if (len > 65536) {
    e.failure = kOpenHeaderTooLong;
    return e;
  }
  if (at + 76 + len > s.jhr.size()) return e;
  // With len 20, a first subfield of 12 data bytes fits exactly, while 13 exceeds 20 - 0 - 8. The
  // check for 8 remaining bytes keeps that subtraction from going below zero.
  for (uint64_t p = 0; p < len;) {
    if (len - p < 8) return e;
    const uint64_t data = get32(s.jhr, at + 76 + p + 4);
    if (data > len - p - 8) return e;
    p += 8 + data;
  }
  if (runs_into_another(s, n, at, 76 + len)) return e;
  e.opens = true;
  e.header = s.jhr.substr(at, 76);
  e.subfields = s.jhr.substr(at + 76, len);
  return e;
}

std::string jam_subfield_of(const std::string& subfields, uint16_t id, bool* found) {
  std::string value;
  *found = false;
  // Expects bytes whose lengths jam_expected has already checked. The walk goes on after a match,
  // so a later duplicate replaces the earlier value.
  for (std::size_t p = 0; p + 8 <= subfields.size();) {
    const uint32_t lo = uint8_t(subfields[p]) | uint32_t(uint8_t(subfields[p + 1])) << 8;
    const uint32_t hi = uint8_t(subfields[p + 2]) | uint32_t(uint8_t(subfields[p + 3])) << 8;
    const uint32_t len = get32(subfields, p + 4);
    if (lo == id && hi == 0) {
      value = subfields.substr(p + 8, len);
      *found = true;
    }
    p += 8 + len;
  }
  return value;
}

bool jam_updatable(const JamSnapshot& s, uint32_t base_msg_num, uint32_t n) {
  return jam_expected(s, base_msg_num, n).opens;
}
