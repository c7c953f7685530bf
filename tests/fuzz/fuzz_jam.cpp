// Fuzz target: the JAM layer opening, scanning and updating an area made
// from arbitrary bytes.
//
// Input: a 4-byte little-endian word, then the header file's bytes, then the
// index. The word's low 24 bits give the length of the header file's bytes
// in the input (cut to what the input holds; the rest of the input is the
// index). Its top byte: with bit 7 set the header file is those bytes as
// they are; with it clear their first 24 bytes are the base header's fields,
// the reserved bytes up to 1024 are zero, and the rest follow, so that most
// inputs make areas that open. Bit (n - 1) % 7 of the top byte keeps message
// n out of the update passes.
//
// The two files are written into a directory of this process (on /dev/shm
// when it can be had) and opened as an area. Every message is read, in
// order, with subfield buffers of several sizes; the selected ones are
// (of the first 128) opened for update, checked and given changed links, in
// runs of eight of which the first of every four is taken one message at a
// time and the others under one lock hold each; every message written is
// read again. Each answer of the layer is checked against a model of the
// files built from the format rules alone: the area opens exactly when its
// base header is sound, a message opens for reading and for update exactly
// when its header is live, its subfields fill it and it runs into no other
// header that the index names, reads give
// the stored bytes, a read handle cannot write, and each hold that wrote adds
// one to mod_counter. At the end the files must equal the model: the index
// byte for byte, the header file with exactly the link bytes written and
// mod_counter. A failed check prints what failed and aborts, which both
// libFuzzer and the replay test report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "msgbase/jam_links.h"
#include "msgbase/msgbase.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Format facts the model needs, written out here rather than taken from the
// layer, so that the model does not share the layer's mistakes.
constexpr uint64_t kBaseHeader = 1024;
constexpr uint64_t kBaseFields = 24;
constexpr uint64_t kFixed = 76;
constexpr uint64_t kRecord = 8;
constexpr uint64_t kSubfieldHeader = 8;
constexpr uint64_t kMostSubfieldBytes = 65536;
constexpr uint64_t kMostRecords = 1000000;
constexpr uint64_t kModCounterAt = 8;
constexpr uint64_t kBaseNumberAt = 20;
constexpr uint64_t kSubfieldLenAt = 8;
constexpr uint64_t kNumberAt = 48;
constexpr uint64_t kAttributeAt = 52;
constexpr uint32_t kDeletedBit = 0x80000000u;
constexpr uint32_t kEmptyWord = 0xFFFFFFFFu;
constexpr uint8_t kRawHeaderFile = 0x80;
constexpr int kKeepOutBits = 7;
// The update pass takes messages 1..128 at most: sixteen runs of eight,
// enough for every way its runs follow one another, while the read pass
// takes every message. Updates of the larger areas would be most of the
// target's time.
constexpr uint32_t kMostUpdated = 128;
// Subfield ids asked for, and the buffer sizes of the reads.
constexpr uint32_t kAskedIds[] = {0, 2, 4, 5, 6, 2000, 0x10004};
constexpr std::size_t kSubfieldBuffers[] = {1, 9, 64, 65537};

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what, uint32_t n) {
  std::fprintf(stderr, "fuzz_jam: %s (message %u)\n", what, unsigned(n));
  std::abort();
}

// Little-endian words at `at`; the caller keeps them inside `b`.
uint32_t le16(const Bytes& b, uint64_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t le32(const Bytes& b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void put_le32_at(Bytes& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + uint64_t(i)] = uint8_t(v >> (8 * i));
}

// Base path of the area in this process's directory; aborts when no directory can be made.
const std::string& area_base() {
  const std::string& base = fuzz_area_base("kestran-fuzz-jam-", {".jhr", ".jdx"});
  if (base.empty()) fail("cannot make a temporary directory", 0);
  return base;
}

// The whole file at `path`; aborts when it cannot be read.
Bytes get_file(const std::string& path) {
  Bytes b;
  if (!fuzz_get_file(path, &b)) fail("cannot read an area file back", 0);
  return b;
}

bool signature_at(const Bytes& jhr, uint64_t at) {
  return at + 4 <= jhr.size() && jhr[at] == 'J' && jhr[at + 1] == 'A' && jhr[at + 2] == 'M' && jhr[at + 3] == 0;
}

// What the index says of record n.
struct Record {
  bool empty = false;  // two 0xFFFFFFFF words
  uint64_t at = 0;     // the header offset it names (0 for an offset word of 0xFFFFFFFF)
};

Record record(const Bytes& jdx, uint32_t n) {
  const uint64_t r = uint64_t(n - 1) * kRecord;
  const uint32_t crc = le32(jdx, r), at = le32(jdx, r + 4);
  return Record{crc == kEmptyWord && at == kEmptyWord, at == kEmptyWord ? 0 : at};
}

// Whether the headers contradict base_msg_num `base`: of the records 1 +
// (records - 1) * i / 8 (i = 0..8, each once), those naming a header with
// the signature imply a base (its message_number minus the record's place);
// when none implies `base` and two imply the same other one, they do.
bool base_contradicted(const Bytes& jhr, const Bytes& jdx, uint64_t base, uint64_t records) {
  std::vector<uint64_t> implied;
  uint64_t last = 0;
  for (uint64_t i = 0; i < 9 && records > 0; ++i) {
    const uint64_t n = 1 + (records - 1) * i / 8;
    if (n == last) continue;
    last = n;
    const Record r = record(jdx, uint32_t(n));
    if (r.empty || r.at < kBaseHeader || r.at + kFixed > jhr.size() || !signature_at(jhr, r.at)) continue;
    const uint64_t b = uint64_t(le32(jhr, r.at + kNumberAt)) - (n - 1);
    if (b == base) return false;
    implied.push_back(b);
  }
  for (std::size_t i = 0; i < implied.size(); ++i) {
    for (std::size_t j = i + 1; j < implied.size(); ++j) {
      if (implied[i] == implied[j] && implied[i] >= 1 && implied[i] <= 0xFFFFFFFFu) return true;
    }
  }
  return false;
}

// True when the base header is sound: a whole one with the signature, a
// base number of at least 1, at most 1,000,000 records and the last
// record's number inside 32 bits, and
// no two sampled headers agreeing on another base.
bool area_sound(const Bytes& jhr, const Bytes& jdx) {
  if (jhr.size() < kBaseHeader || !signature_at(jhr, 0)) return false;
  const uint64_t base = le32(jhr, kBaseNumberAt);
  const uint64_t records = jdx.size() / kRecord;
  return base >= 1 && records <= kMostRecords && (records == 0 || base + records - 1 <= 0xFFFFFFFFu) &&
         !base_contradicted(jhr, jdx, base, records);
}

// What the fixed header at `at` makes of message number `number`.
enum class Fixed { kLive, kDeleted, kTooLong, kDamaged };

Fixed fixed_header(const Bytes& jhr, uint64_t at, uint64_t number) {
  if (at < kBaseHeader || at + kFixed > jhr.size() || !signature_at(jhr, at)) return Fixed::kDamaged;
  if (le32(jhr, at + kNumberAt) != number) return Fixed::kDamaged;
  if (le32(jhr, at + kAttributeAt) & kDeletedBit) return Fixed::kDeleted;
  const uint64_t len = le32(jhr, at + kSubfieldLenAt);
  if (len > kMostSubfieldBytes) return Fixed::kTooLong;
  if (at + kFixed + len > jhr.size()) return Fixed::kDamaged;
  return Fixed::kLive;
}

// True when the subfields of the live header at `at` fill its subfield_len exactly.
bool subfields_fill(const Bytes& jhr, uint64_t at) {
  const uint64_t len = le32(jhr, at + kSubfieldLenAt);
  uint64_t p = 0;
  while (p < len) {
    if (len - p < kSubfieldHeader) return false;
    const uint64_t data = le32(jhr, at + kFixed + p + 4);
    if (data > len - p - kSubfieldHeader) return false;
    p += kSubfieldHeader + data;
  }
  return true;
}

// The last subfield with lo_id `id` and hi_id 0 of the filling header at `at`; `*found` tells whether there is one.
Bytes subfield(const Bytes& jhr, uint64_t at, uint32_t id, bool* found) {
  const uint64_t len = le32(jhr, at + kSubfieldLenAt);
  Bytes value;
  *found = false;
  for (uint64_t p = 0; p < len;) {
    const uint64_t h = at + kFixed + p;
    const uint64_t data = le32(jhr, h + 4);
    if (le16(jhr, h) == id && le16(jhr, h + 2) == 0) {
      value.assign(jhr.begin() + long(h + kSubfieldHeader), jhr.begin() + long(h + kSubfieldHeader + data));
      *found = true;
    }
    p += kSubfieldHeader + data;
  }
  return value;
}

// The model of the area during the run.
struct Model {
  Bytes jhr;       // .jhr as it must be now
  Bytes jdx;
  uint32_t count = 0;
  uint32_t base = 1;
  std::vector<bool> written;  // by message number: the update pass wrote its links
  std::vector<uint64_t> signed_at;  // ascending: the offsets of the records that name a header with the signature
};

// Fills m.signed_at from the index. The run writes no signature.
void note_signed_headers(Model& m) {
  m.signed_at.clear();
  for (uint32_t k = 1; k <= m.count; ++k) {
    const Record r = record(m.jdx, k);
    if (!r.empty && r.at >= kBaseHeader && signature_at(m.jhr, r.at)) m.signed_at.push_back(r.at);
  }
  std::sort(m.signed_at.begin(), m.signed_at.end());
}

// True when the live header at `at` runs into no other header that the
// index names: no record's offset above `at` and inside its bytes holds the
// signature. A record that names `at` itself names no other header: the
// header's own number tells whose it is.
bool header_alone(const Model& m, uint64_t at) {
  const uint64_t end = at + kFixed + le32(m.jhr, at + kSubfieldLenAt);
  const auto next = std::upper_bound(m.signed_at.begin(), m.signed_at.end(), at);
  return next == m.signed_at.end() || *next >= end;
}

// Checks the subfields that the open handle `msg` gives against the model's
// live header at `at` (-1 for every id when its subfields do not fill).
void check_subfields(MessageHandle* msg, const Model& m, uint64_t at, uint32_t n) {
  // One heap buffer of each size, made once: a write past its end is still
  // caught by the address sanitizer.
  static char* const bufs[] = {new char[kSubfieldBuffers[0]], new char[kSubfieldBuffers[1]],
                               new char[kSubfieldBuffers[2]], new char[kSubfieldBuffers[3]]};
  static_assert(std::size(bufs) == std::size(kSubfieldBuffers));
  const bool fill = subfields_fill(m.jhr, at);
  for (uint32_t id : kAskedIds) {
    const std::size_t which = (n + id) % std::size(kSubfieldBuffers);
    const std::size_t size = kSubfieldBuffers[which];
    char* const buf = bufs[which];
    bool found = false;
    const Bytes want = fill && id <= 0xFFFF ? subfield(m.jhr, at, id, &found) : Bytes();
    // What a read must set is poisoned first, so that an earlier read's bytes count for nothing.
    const std::size_t copied = std::min(want.size(), size - 1);
    std::memset(buf, 0xA5, copied + 1);
    const int32_t got = message_subfield(msg, id, buf, uint32_t(size));
    if (!found) {
      if (got != -1 || buf[0] != 0) fail("a subfield that is not there was given", n);
      continue;
    }
    if (got != int32_t(want.size())) fail("wrong subfield length", n);
    const bool same = copied == 0 || std::memcmp(buf, want.data(), copied) == 0;
    if (!same || buf[copied] != 0) fail("wrong subfield data", n);
  }
}

// Checks a read of the open handle `msg`: the stored fixed bytes, zeros after
// them, an empty control string.
void check_header(MessageHandle* msg, const Model& m, uint64_t at, uint32_t n) {
  MessageHeader h;
  std::memset(h.bytes, 0xA5, sizeof h.bytes);
  char ctrl[4] = "abc";
  if (message_read(msg, &h, 0, 0, nullptr, sizeof ctrl, ctrl) != 0) fail("read failed", n);
  if (std::memcmp(h.bytes, m.jhr.data() + at, kFixed) != 0) fail("read header differs from the stored one", n);
  for (std::size_t i = kFixed; i < kHeaderSize; ++i) {
    if (h.bytes[i] != 0) fail("header bytes past the fixed ones are not zero", n);
  }
  if (ctrl[0] != 0) fail("control buffer not emptied", n);
}

// Opens every message in `mode` (read, in order, or read again), or with
// `only_written` every message that the update pass wrote, and checks each
// answer.
void read_all(AreaHandle* area, const Model& m, uint16_t mode, bool only_written) {
  for (uint32_t n = 1; n <= m.count; ++n) {
    if (only_written && !m.written[n]) continue;
    if (message_uid(area, n) != m.base + n - 1) fail("wrong message number", n);
    const Record r = record(m.jdx, n);
    const Fixed f = r.empty ? Fixed::kDeleted : fixed_header(m.jhr, r.at, uint64_t(m.base) + n - 1);
    const bool live =
        f == Fixed::kLive && subfields_fill(m.jhr, r.at) && header_alone(m, r.at);
    MessageHandle* msg = message_open(area, mode, n);
    if (!msg) {
      if (live) fail("live message did not open for reading", n);
      const int32_t want = f == Fixed::kDeleted ? kOpenNoMessage : f == Fixed::kTooLong ? kOpenHeaderTooLong : kUpdateRefused;
      if (update_failure(area) != want) fail("wrong failure value of a read open", n);
      continue;
    }
    if (!live) fail("message that is not live opened for reading", n);
    check_header(msg, m, r.at, n);
    check_subfields(msg, m, r.at, n);
    MessageHeader h;
    message_read(msg, &h, 0, 0, nullptr, 0, nullptr);
    set_jam_reply_to(h, ~jam_reply_to(h));
    if (message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) == 0) fail("read handle wrote", n);
    if (message_close(msg) != 0) fail("close after reading failed", n);
  }
  if (message_uid(area, 0) != 0 || message_uid(area, m.count + 1) != 0) fail("number out of range", 0);
}

// Opens the messages up to kMostUpdated that `keep_out` does not exclude for update, checks
// that exactly those whose header is live and alone open, and gives
// each new links. The messages go in runs of eight message numbers: the
// first of every four runs one open at a time, the other three under one
// area_lock hold each. Returns the holds that wrote.
uint32_t update_selected(AreaHandle* area, Model& m, uint8_t keep_out) {
  constexpr uint32_t kBatch = 8;
  uint32_t holds = 0;
  bool batch_wrote = false;
  bool batched = false;
  const uint32_t last = std::min(m.count, kMostUpdated);
  for (uint32_t n = 1; n <= last; ++n) {
    if ((n - 1) % kBatch == 0) batched = ((n - 1) / kBatch) % 4 != 0;
    if (batched && (n - 1) % kBatch == 0) {
      if (area_lock(area, n, std::min(last, n + kBatch - 1)) != 0) fail("area_lock failed", n);
      batch_wrote = false;
    }
    const bool batch_ends = batched && (n % kBatch == 0 || n == last);
    const bool kept_out = (keep_out >> ((n - 1) % kKeepOutBits)) & 1;
    const Record r = record(m.jdx, n);
    const bool updatable = !kept_out && !r.empty &&
                           fixed_header(m.jhr, r.at, uint64_t(m.base) + n - 1) == Fixed::kLive &&
                           subfields_fill(m.jhr, r.at) && header_alone(m, r.at);
    MessageHandle* msg = kept_out ? nullptr : message_open(area, kOpenUpdate, n);
    if (!msg && updatable) fail("live header alone did not open for update", n);
    if (msg && !updatable) fail("header that is not live or not alone opened for update", n);
    if (!msg && !kept_out) {
      const int32_t want = r.empty ? kOpenNoMessage : kUpdateRefused;
      if (update_failure(area) != want) fail("wrong failure value of an update open", n);
    }
    if (msg) {
      check_header(msg, m, r.at, n);
      check_subfields(msg, m, r.at, n);
      MessageHeader h;
      message_read(msg, &h, 0, 0, nullptr, 0, nullptr);
      set_jam_reply_to(h, jam_reply_to(h) ^ (n | 0x80000000u));
      set_jam_reply_1st(h, jam_reply_1st(h) ? 0 : m.base + n);
      set_jam_reply_next(h, ~jam_reply_next(h));
      for (std::size_t i = 0; i < kHeaderSize; ++i) {
        if (i < 24 || i >= 36) h.bytes[i] ^= 0x3C;  // none of it may be written
      }
      if (message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) != 0) fail("link write failed", n);
      std::memcpy(m.jhr.data() + r.at + 24, h.bytes + 24, 12);
      m.written[n] = true;
      if (message_close(msg) != 0) fail("close after update failed", n);
      if (batched) {
        batch_wrote = true;
      } else {
        ++holds;
      }
    }
    if (batch_ends) {
      if (area_unlock(area) != 0) fail("area_unlock failed", n);
      if (batch_wrote) ++holds;
    }
  }
  return holds;
}

}  // namespace

// Runs one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const uint32_t word = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  const std::size_t part = std::min<std::size_t>(word & 0xFFFFFF, size - 4);
  const uint8_t top = uint8_t(word >> 24);
  Bytes jhr(data + 4, data + 4 + part);
  if (!(top & kRawHeaderFile)) {
    Bytes padded(data + 4, data + 4 + std::min<std::size_t>(part, kBaseFields));
    padded.resize(kBaseHeader, 0);
    if (part > kBaseFields) padded.insert(padded.end(), jhr.begin() + long(kBaseFields), jhr.end());
    jhr = padded;
  }
  const Bytes jdx(data + 4 + part, data + size);

  const std::string& base = area_base();
  if (!fuzz_put_file(base + ".jhr", jhr) || !fuzz_put_file(base + ".jdx", jdx))
    fail("cannot write the area files", 0);

  ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) fail("api_open failed", 0);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kJamAreaType);
  const bool sound = area_sound(jhr, jdx);
  if (area && !sound) fail("unsound area opened", 0);
  if (!area && sound) fail("sound area did not open", 0);

  Model m;
  m.jhr = jhr;
  m.jdx = jdx;
  if (area) {
    m.count = uint32_t(jdx.size() / kRecord);
    m.base = le32(jhr, kBaseNumberAt);
    if (message_count(area) != int32_t(m.count)) fail("wrong message count", 0);
    m.written.assign(std::size_t(m.count) + 1, false);
    note_signed_headers(m);
    read_all(area, m, kOpenRead, false);
    const uint32_t holds = update_selected(area, m, top);
    read_all(area, m, kOpenReread, true);
    if (area_close(area) != 0) fail("area_close failed", 0);
    put_le32_at(m.jhr, kModCounterAt, le32(m.jhr, kModCounterAt) + holds);
  }
  if (api_close() != 0) fail("api_close failed", 0);

  if (get_file(base + ".jdx") != jdx) fail("index file changed", 0);
  const Bytes now = get_file(base + ".jhr");
  if (now.size() != jhr.size()) fail("header file size changed", 0);
  if (now != m.jhr) fail("header file changed outside the link bytes written and mod_counter", 0);
  return 0;
}
