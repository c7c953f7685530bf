// Writes a new Squish area: the data file with its 256-byte header and the
// message frames back to back, and the index with one record per message.
// Both files are written under temporary names and moved into place
// (area_output.h), so a failed write never leaves a half-written area behind.
#include "area_writer.h"

#include <cstring>
#include <utility>

#include "dos_date.h"
#include "msgbase/msgbase.h"
#include "msgbase/squish_format.h"

namespace {

// The date of a message that sets none: 14 Mar 2026 12:00:00.
constexpr uint32_t kDefaultDate = dos_date_pack(DosDateTime{2026, 3, 14, 12, 0, 0});

// Largest offset a 32-bit frame pointer can hold.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Copies `s` into the field of `size` bytes at `p + at`, cut to fit and NUL-padded.
void put_field(uint8_t* p, std::size_t at, std::size_t size, const std::string& s) {
  std::size_t n = s.size() < size ? s.size() : size;
  std::memcpy(p + at, s.data(), n);
  std::memset(p + at + n, 0, size - n);
}

// Sets `*err` (when given) to `what` and returns false.
bool fail(std::string* err, std::string what) {
  if (err) *err = std::move(what);
  return false;
}

// Where one message goes: its unique id and the offset and length of its frame.
struct Placement {
  uint32_t uid;
  uint32_t offset;
  uint32_t length;  // frame_length = msg_length
};

// Assigns unique ids and frame offsets. Returns true, or false with `err` set
// when a unique id is not ascending or the area would not fit 32-bit offsets.
bool assign_frames(const std::vector<AreaMessage>& messages, std::vector<Placement>* out, std::string* err) {
  out->reserve(messages.size());
  uint64_t offset = kDataHeaderSize;
  uint32_t prev_uid = 0;
  for (std::size_t i = 0; i < messages.size(); i++) {
    const AreaMessage& m = messages[i];
    uint64_t uid = m.uid ? m.uid : uint64_t(prev_uid) + 1;
    if (m.uid && m.uid <= prev_uid)
      return fail(err, "message " + std::to_string(i + 1) + ": unique id " + std::to_string(m.uid) +
                           " is not above the previous one (" + std::to_string(prev_uid) + ")");
    if (uid >= 0xFFFFFFFFull)
      return fail(err, "message " + std::to_string(i + 1) + ": unique id " + std::to_string(uid) +
                           " leaves no next unique id");
    uint64_t length = kHeaderSize + uint64_t(m.control.size()) + m.text.size();
    if (offset + kFrameHeaderSize + length > kMaxFileSize)
      return fail(err, "message " + std::to_string(i + 1) + ": the area would exceed 4 GiB");
    out->push_back(Placement{uint32_t(uid), uint32_t(offset), uint32_t(length)});
    offset += kFrameHeaderSize + length;
    prev_uid = uint32_t(uid);
  }
  return true;
}

// Builds the 256-byte data header for the placed messages.
void build_data_header(uint8_t* p, const std::string& path, const std::vector<Placement>& placed) {
  SquishDataHeader h;
  uint32_t n = uint32_t(placed.size());
  h.num_msg = n;
  h.high_msg = n;
  h.uid = n ? placed.back().uid + 1 : 1;
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  put_field(h.base, 0, kDhBaseSize, base.substr(0, kDhBaseSize - 1));
  h.begin_frame = n ? uint32_t(kDataHeaderSize) : 0;
  h.last_frame = n ? placed.back().offset : 0;
  h.free_frame = 0;
  h.last_free_frame = 0;
  h.end_frame = n ? placed.back().offset + uint32_t(kFrameHeaderSize) + placed.back().length
                  : uint32_t(kDataHeaderSize);
  h.sz_sqhdr = uint16_t(kFrameHeaderSize);
  encode_data_header(h, p);
}

// Builds the 238-byte message header of `m`, whose unique id is `uid`.
void encode_message_header(uint8_t* h, const AreaMessage& m, uint32_t uid) {
  std::memset(h, 0, kHeaderSize);
  uint32_t attr = m.attr | (m.own_uid ? kAttrUidValid : 0);
  put_le32(h, kMhAttr, attr);
  put_field(h, kMhFrom, kMhNameSize, m.from);
  put_field(h, kMhTo, kMhNameSize, m.to);
  put_field(h, kMhSubject, kMhSubjectSize, m.subject);
  uint32_t date = m.date ? m.date : kDefaultDate;
  put_le32(h, kMhDateWritten, date);
  put_le32(h, kMhDateArrived, date);
  put_le16(h, kMhUtcOffset, 0);
  put_le32(h, kReplyToOffset, m.replyto);
  for (int k = 0; k < kReplySlots; k++) put_le32(h, kRepliesOffset + 4 * std::size_t(k), m.replies[std::size_t(k)]);
  if (m.own_uid) put_le32(h, kMhOwnUid, uid);
  std::string text = dos_date_text(date);
  std::memcpy(h + kMhDateText, text.c_str(), text.size() + 1 < kMhDateTextSize ? text.size() + 1 : kMhDateTextSize);
}

// Writes the data file into `out`. Returns true, or false with `err` set.
bool write_data(OutputFile& out, const std::string& path, const std::vector<AreaMessage>& messages,
                const std::vector<Placement>& placed, std::string* err) {
  uint8_t dh[kDataHeaderSize];
  build_data_header(dh, path, placed);
  if (!put_output(out, dh, sizeof dh, err)) return false;
  uint8_t fh[kFrameHeaderSize + kHeaderSize];
  for (std::size_t i = 0; i < messages.size(); i++) {
    const AreaMessage& m = messages[i];
    const Placement& p = placed[i];
    SquishFrameHeader f;
    f.next_frame = i + 1 < placed.size() ? placed[i + 1].offset : 0;
    f.prev_frame = i > 0 ? placed[i - 1].offset : 0;
    f.frame_length = p.length;
    f.msg_length = p.length;
    f.clen = uint32_t(m.control.size());
    f.frame_type = kFrameNormal;
    encode_frame_header(f, fh);
    encode_message_header(fh + kFrameHeaderSize, m, p.uid);
    if (!put_output(out, fh, sizeof fh, err) || !put_output(out, m.control.data(), m.control.size(), err) ||
        !put_output(out, m.text.data(), m.text.size(), err))
      return false;
  }
  return true;
}

// Writes the index file into `out`. Returns true, or false with `err` set.
bool write_index(OutputFile& out, const std::vector<AreaMessage>& messages, const std::vector<Placement>& placed,
                 std::string* err) {
  uint8_t rec[kIndexRecordSize];
  for (std::size_t i = 0; i < messages.size(); i++) {
    const AreaMessage& m = messages[i];
    std::size_t to_len = m.to.size() < kMhNameSize ? m.to.size() : kMhNameSize;
    const uint8_t* to = reinterpret_cast<const uint8_t*>(m.to.data());
    encode_index_record(SquishIndexRecord{placed[i].offset, placed[i].uid, squish_name_hash(to, to_len, m.attr)}, rec);
    if (!put_output(out, rec, sizeof rec, err)) return false;
  }
  return true;
}

}  // namespace

bool write_area(const std::string& path, const std::vector<AreaMessage>& messages, std::string* err,
                ExistingArea existing) {
  std::vector<Placement> placed;
  if (!assign_frames(messages, &placed, err)) return false;
  AreaOutput out;
  return open_area_output(path, OutputFormat::kSquish, existing, &out, err) &&
         write_data(out.files[0], path, messages, placed, err) && write_index(out.files[1], messages, placed, err) &&
         finish_area_output(&out, err);
}
