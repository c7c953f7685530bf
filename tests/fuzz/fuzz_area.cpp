// Fuzz target: the Squish layer opening and fully scanning an area made from
// arbitrary bytes.
//
// Input: a 4-byte little-endian word, then the data file, then the index. The
// word's low 24 bits give the data file's length (cut to what the input
// holds; the rest of the input is the index). Bit (n - 1) % 8 of its top byte
// keeps message n out of the update passes, so a word whose top byte is 0
// updates every message.
//
// The two files are written into a directory of this process (on /dev/shm
// when it can be had) and opened as an area. Every message is read; the
// selected ones are opened for update and get changed links (twice); every message
// is read again with control buffers of several sizes. The update pass runs
// twice: one message at a time, then in batches under one lock hold each. Each answer of the
// layer is checked against a model of the files built from the format rules
// alone: the area opens exactly when it is consistent, a message opens for
// reading exactly when its frame is sound, and for update only when it is
// also alone (no other frame of the index may be believed to claim bytes of
// its headers, and its own lengths are believable), a
// read gives the stored bytes, a read handle cannot write, and an update
// changes the link bytes of its header and nothing else. At the end the files must equal the model: the index
// byte for byte, the data file with exactly the link bytes written. A failed
// check prints what failed and aborts, which both libFuzzer and the replay
// test report.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Format facts the model needs, written out here rather than taken from the
// layer, so that the model does not share the layer's mistakes.
constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr uint64_t kFrameHeader = 28;   // size of a frame header
constexpr uint64_t kMsgHeaderAt = 28;   // message header inside a frame
constexpr uint64_t kControlAt = 266;    // control information inside a frame
constexpr uint64_t kIndexRecord = 12;
constexpr uint32_t kMostMessages = 1000000;
constexpr std::size_t kOwnUidAt = 214;
constexpr std::size_t kLinksEnd = 218;
// Control buffer sizes of the second read pass: tiny ones, the scan's, and
// larger ones whose tail the layer reads apart.
constexpr std::size_t kControlSizes[] = {1, 17, kControlBufferSize, kControlBufferSize + 1, 4096};

// Prints the failed check and ends the process so the fuzzer keeps the input.
[[noreturn]] void fail(const char* what, uint32_t n) {
  std::fprintf(stderr, "fuzz_area: %s (message %u)\n", what, unsigned(n));
  std::abort();
}

// Little-endian 16-bit word at `at`; the caller keeps `at + 2` inside `b`.
uint32_t le16(const Bytes& b, uint64_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

// Little-endian 32-bit word at `at`; the caller keeps `at + 4` inside `b`.
uint32_t le32(const Bytes& b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Base path of the area in this process's directory; aborts when no directory can be made.
const std::string& area_base() {
  const std::string& base = fuzz_area_base("kestran-fuzz-", {".sqd", ".sqi"});
  if (base.empty()) fail("cannot make a temporary directory", 0);
  return base;
}

// The whole file at `path`; aborts when it cannot be read.
Bytes get_file(const std::string& path) {
  Bytes b;
  if (!fuzz_get_file(path, &b)) fail("cannot read an area file back", 0);
  return b;
}

// True when the data file and the index obey every consistency rule of an
// area: a whole data header with 256 <= len < 1024, num_msg = high_msg,
// num_msg <= uid + 1 and <= 1,000,000, end_frame nonzero and no frame offset
// of the header beyond it, and at least num_msg index records.
bool area_consistent(const Bytes& sqd, const Bytes& sqi) {
  if (sqd.size() < 256) return false;
  uint32_t len = le16(sqd, 0);
  uint32_t num = le32(sqd, 4);
  uint32_t end = le32(sqd, 120);
  if (len < 256 || len >= 1024 || num != le32(sqd, 8)) return false;
  if (uint64_t(num) > uint64_t(le32(sqd, 20)) + 1 || num > kMostMessages || end == 0) return false;
  for (uint64_t at : {104, 108, 112, 116}) {
    if (le32(sqd, at) > end) return false;
  }
  return sqi.size() >= uint64_t(num) * kIndexRecord;
}

// True when `frame` is a sound normal message of the data file `sqd`, whose
// header is `header_len` bytes: it starts past the data header, has the frame
// id and type 0, its message fits its frame, its header and control
// information fit the message, and both lie inside the file.
bool frame_sound(const Bytes& sqd, uint32_t header_len, uint32_t frame) {
  uint64_t f = frame;
  if (f == 0 || f < header_len || f + kControlAt > sqd.size()) return false;
  if (le32(sqd, f) != kFrameId || le16(sqd, f + 24) != 0) return false;
  uint64_t frame_length = le32(sqd, f + 12);
  uint64_t msg_length = le32(sqd, f + 16);
  uint64_t clen = le32(sqd, f + 20);
  if (msg_length > frame_length || kHeaderSize + clen > msg_length) return false;
  return f + kControlAt + clen <= sqd.size();
}

// Frame offset of message n as its index record gives it.
uint32_t frame_of(const Bytes& sqi, uint32_t n) { return le32(sqi, (n - 1) * kIndexRecord); }

// True when a whole 28-byte frame header with the frame id stands at `g`,
// past the data header of `header_len` bytes.
bool frame_at(const Bytes& sqd, uint32_t header_len, uint64_t g) {
  return g != 0 && g >= header_len && g + kFrameHeader <= sqd.size() && le32(sqd, g) == kFrameId;
}

// The frame a message is read from: its record's, or for a record of offset
// 0 the frame the chain puts there, when both neighbours agree: message
// n - 1's frame (for message 1 the data header's first frame) names it as
// next, it names that frame (0 for message 1) as prev and message n + 1's
// frame (0 for the last) as next, and message n + 1's frame names it as
// prev. 0 when there is none.
uint32_t read_frame_of(const Bytes& sqd, const Bytes& sqi, uint32_t count, uint32_t n) {
  const uint32_t own = frame_of(sqi, n);
  const uint32_t header_len = le16(sqd, 0);
  if (own != 0) return own;
  const uint32_t prev = n > 1 ? frame_of(sqi, n - 1) : 0;
  const uint32_t next = n < count ? frame_of(sqi, n + 1) : 0;
  if ((n > 1 && prev < header_len) || (n < count && next < header_len)) return 0;
  uint64_t f = le32(sqd, 104);
  if (n > 1) {
    if (!frame_at(sqd, header_len, prev)) return 0;
    f = le32(sqd, uint64_t(prev) + 4);
  }
  if (f < header_len || f == prev || f == next || !frame_at(sqd, header_len, f)) return 0;
  if (le32(sqd, f + 8) != prev || le32(sqd, f + 4) != next) return 0;
  if (n < count && (!frame_at(sqd, header_len, next) || le32(sqd, uint64_t(next) + 8) != f)) return 0;
  return uint32_t(f);
}

// The frames the index lists: its offsets past the data header where a
// frame header with the id stands, ascending, each once.
std::vector<uint64_t> listed_frames(const Bytes& sqd, const Bytes& sqi, uint32_t count, uint32_t header_len) {
  std::vector<uint64_t> frames;
  for (uint32_t k = 1; k <= count; ++k) {
    const uint64_t g = frame_of(sqi, k);
    if (frame_at(sqd, header_len, g)) frames.push_back(g);
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  return frames;
}

// How far the frame at `g` may be believed to claim: its frame header in
// any case; its message (up to msg_length, at most frame_length) unless
// that runs past the file, or the first listed frame after `g` starts in it
// and the two name each other as next and prev; its slack (up to
// frame_length) unless that runs past the file or a listed frame starts in
// it.
uint64_t believable_end(const Bytes& sqd, const std::vector<uint64_t>& frames, uint64_t g) {
  const uint64_t header_end = g + kFrameHeader;
  const uint64_t frame_length = le32(sqd, g + 12);
  const uint64_t used_end = header_end + std::min<uint64_t>(le32(sqd, g + 16), frame_length);
  const uint64_t claim_end = header_end + frame_length;
  if (used_end > sqd.size()) return header_end;
  for (uint64_t h : frames) {
    if (h <= g) continue;
    if (h < used_end && le32(sqd, g + 4) == h && le32(sqd, h + 8) == g) return header_end;
    break;
  }
  if (claim_end > sqd.size()) return used_end;
  for (uint64_t h : frames) {
    if (h >= used_end && h < claim_end) return used_end;
  }
  return claim_end;
}

// True when the frame at `frame` may be written without landing in another
// message: no second record names it, its own claim is believable in full,
// no other listed frame starts inside its frame header and message header,
// and no other listed frame may be believed to claim bytes of them. A frame
// that the chain puts in a record's place must be named by no record.
bool frame_alone(const Bytes& sqd, const Bytes& sqi, uint32_t count, uint32_t header_len, uint32_t frame,
                 bool chained) {
  uint32_t naming = chained ? 1 : 0;
  for (uint32_t k = 1; k <= count; ++k) {
    if (frame_of(sqi, k) == frame && ++naming > 1) return false;
  }
  const std::vector<uint64_t> frames = listed_frames(sqd, sqi, count, header_len);
  if (believable_end(sqd, frames, frame) != frame + kFrameHeader + le32(sqd, uint64_t(frame) + 12)) return false;
  for (uint64_t g : frames) {
    if (g == frame) continue;
    const uint64_t g_end = g > frame ? g + kFrameHeader : believable_end(sqd, frames, g);
    if (g < frame + kControlAt && frame < g_end) return false;
  }
  return true;
}

// Checks one read against the model: the header is the stored one, and the
// control buffer of `ctrl_len` bytes holds min(clen, ctrl_len - 1) stored
// control bytes and a NUL.
void check_read(const Bytes& model, uint32_t frame, const MessageHeader& h, const char* ctrl,
                std::size_t ctrl_len, uint32_t n) {
  if (std::memcmp(h.bytes, model.data() + frame + kMsgHeaderAt, kHeaderSize) != 0)
    fail("read header differs from the stored one", n);
  std::size_t want = std::min<uint64_t>(le32(model, uint64_t(frame) + 20), ctrl_len - 1);
  if (std::memcmp(ctrl, model.data() + frame + kControlAt, want) != 0)
    fail("read control differs from the stored one", n);
  if (ctrl[want] != 0) fail("read control has no NUL after the copied bytes", n);
}

// Reads every message of the open area, with the scan's 2048-byte control
// buffer or (with `vary`) buffers of several sizes, each exactly as large as
// asked so that an overrun shows. A read handle is also asked to write
// changed links, which must fail.
void read_all(AreaHandle* area, const Bytes& model, const Bytes& sqi, uint32_t count, bool vary) {
  uint32_t header_len = le16(model, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    if (message_uid(area, n) != le32(sqi, (n - 1) * kIndexRecord + 4)) fail("wrong unique id", n);
    uint32_t frame = read_frame_of(model, sqi, count, n);
    bool sound = frame_sound(model, header_len, frame);
    MessageHandle* msg = message_open(area, kOpenRead, n);
    if (!msg && sound) fail("sound message did not open for reading", n);
    if (msg && !sound) fail("damaged message opened for reading", n);
    if (!msg) continue;
    std::size_t ctrl_len = vary ? kControlSizes[n % std::size(kControlSizes)] : kControlBufferSize;
    std::unique_ptr<char[]> ctrl(new char[ctrl_len]);
    MessageHeader h;
    if (message_read(msg, &h, 0, 0, nullptr, uint32_t(ctrl_len), ctrl.get()) != 0) fail("read failed", n);
    check_read(model, frame, h, ctrl.get(), ctrl_len, n);
    set_header_replyto(h, ~header_replyto(h));
    if (message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) == 0) fail("read handle wrote", n);
    if (message_close(msg) != 0) fail("close after reading failed", n);
  }
  if (message_uid(area, 0) != 0 || message_uid(area, count + 1) != 0) fail("unique id out of range", 0);
}

// Opens the messages that `keep_out` does not exclude for update, changes
// every link of each (the reply-to link and all ten slots, the one at 214
// too) and writes the header back. The model gets the link bytes 174..217
// written, or 174..213 when the stored header has the own-unique-id bit,
// whose id at 214 must stay as stored. An update open must fail unless the
// frame is sound and alone in the area as opened (`original`), and succeed
// when it is so and also alone in the model: the writes may put frame ids
// where there were none, never take one away. With `batched` the update
// opens go in area_lock batches of eight message numbers, whose index
// records and frames the layer reads once per batch; the answers must be
// the same.
void update_selected(AreaHandle* area, const Bytes& original, Bytes& model, const Bytes& sqi, uint32_t count,
                     uint8_t keep_out, bool batched) {
  constexpr uint32_t kBatch = 8;
  uint32_t header_len = le16(model, 0);
  for (uint32_t n = 1; n <= count; ++n) {
    if (batched && (n - 1) % kBatch == 0 && area_lock(area, n, std::min(count, n + kBatch - 1)) != 0)
      fail("area_lock failed", n);
    const bool batch_ends = batched && (n % kBatch == 0 || n == count);
    if ((keep_out >> ((n - 1) % 8)) & 1) {
      if (batch_ends && area_unlock(area) != 0) fail("area_unlock failed", n);
      continue;
    }
    const bool chained = frame_of(sqi, n) == 0;
    uint32_t frame = read_frame_of(original, sqi, count, n);
    const bool same_frame = frame == read_frame_of(model, sqi, count, n);
    bool sound = frame_sound(model, header_len, frame);
    bool alone = sound && frame_alone(original, sqi, count, header_len, frame, chained);
    MessageHandle* msg = message_open(area, kOpenUpdate, n);
    if (!msg && alone && same_frame && frame_alone(model, sqi, count, header_len, frame, chained))
      fail("sound message alone did not open for update", n);
    if (msg && !sound) fail("damaged message opened for update", n);
    if (msg && !alone) fail("message overlapped by another frame opened for update", n);
    if (!msg) {
      if (batch_ends && area_unlock(area) != 0) fail("area_unlock failed", n);
      continue;
    }
    MessageHeader h;
    if (message_read(msg, &h, 0, 0, nullptr, 0, nullptr) != 0) fail("read for update failed", n);
    uint8_t* stored = model.data() + frame + kMsgHeaderAt;
    if (std::memcmp(h.bytes, stored, kHeaderSize) != 0) fail("header read for update differs from the stored one", n);
    uint32_t uid = message_uid(area, n);
    set_header_replyto(h, header_replyto(h) ^ (n | 0x80000000u));
    for (int k = 0; k < kReplySlots; ++k) set_header_reply(h, k, header_reply(h, k) ? 0 : uid + uint32_t(k) + 1);
    if (message_write(msg, 0, &h, nullptr, 0, 0, 0, nullptr) != 0) fail("link write failed", n);
    std::size_t end = (get_le32(stored, 0) & kAttrUidValid) ? kOwnUidAt : kLinksEnd;
    std::memcpy(stored + kReplyToOffset, h.bytes + kReplyToOffset, end - kReplyToOffset);
    if (message_close(msg) != 0) fail("close after update failed", n);
    if (batch_ends && area_unlock(area) != 0) fail("area_unlock failed", n);
  }
}

}  // namespace

// Runs one input as described at the top. Returns 0; aborts on a failed check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  uint32_t word = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
  std::size_t sqd_len = std::min<std::size_t>(word & 0xFFFFFF, size - 4);
  const uint8_t keep_out = uint8_t(word >> 24);
  const Bytes sqd(data + 4, data + 4 + sqd_len);
  const Bytes sqi(data + 4 + sqd_len, data + size);

  const std::string& base = area_base();
  if (!fuzz_put_file(base + ".sqd", sqd) || !fuzz_put_file(base + ".sqi", sqi))
    fail("cannot write the area files", 0);

  ApiInit init = kDefaultApiInit;
  if (api_open(&init) != 0) fail("api_open failed", 0);
  AreaHandle* area = area_open(base.c_str(), kAreaOpenWord0, kSquishAreaType);
  const bool consistent = area_consistent(sqd, sqi);
  if (area && !consistent) fail("inconsistent area opened", 0);
  if (!area && consistent) fail("consistent area did not open", 0);

  Bytes model = sqd;
  if (area) {
    const uint32_t count = le32(sqd, 4);
    if (message_count(area) != int32_t(count)) fail("wrong message count", 0);
    read_all(area, model, sqi, count, false);
    update_selected(area, sqd, model, sqi, count, keep_out, false);
    update_selected(area, sqd, model, sqi, count, keep_out, true);
    read_all(area, model, sqi, count, true);
    if (area_close(area) != 0) fail("area_close failed", 0);
  }
  if (api_close() != 0) fail("api_close failed", 0);

  if (get_file(base + ".sqi") != sqi) fail("index file changed", 0);
  const Bytes now = get_file(base + ".sqd");
  if (now.size() != sqd.size()) fail("data file size changed", 0);
  if (now != model) fail("data file changed outside the link bytes written", 0);
  return 0;
}
