// The files are written front to back through buffered streams under
// temporary names and moved into place (area_output.h), so that a failed
// write never leaves a half-written area behind; .jlr stays empty. Moved
// headers are the only ones written out of order: their live copies are
// kept until the last header is out.
#include "jam_writer.h"

#include <utility>

#include "msgbase/jam_format.h"

namespace {

// 2026-03-14 12:00:00 UTC, for messages and areas that set no time.
constexpr uint32_t kDefaultTime = 1773489600;
// Largest offset a 32-bit header or text pointer can hold.
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

// Sets `*err` (when given) to `what` and returns false.
bool fail(std::string* err, std::string what) {
  // A null `err` drops the text but the result is still false, so callers can write `return
  // fail(...)` whether or not anyone wants the reason.
  if (err) *err = std::move(what);
  return false;
}

uint32_t crc_of(const std::string& s) { return jam_crc(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// True when `m` has a subfield with id `id`.
bool has_subfield(const JamAreaMessage& m, uint16_t id) {
  for (const JamSubfieldValue& sf : m.subfields) {
    if (sf.id == id) return true;
  }
  return false;
}

bool is_deleted(const JamAreaMessage& m) {
  // The state and the raw attribute bit count alike, so a kMoved message that carries the bit is
  // not active either.
  return m.state == JamMessageState::kDeleted || (m.attribute & kJamAttrDeleted) != 0;
}

// Writes .jhr, .jdt and .jdx under their temporary names. Returns true, or false with `err` set.
bool write_files(OutputFile& jhr, OutputFile& jdt, OutputFile& jdx, const std::vector<JamAreaMessage>& messages,
                 const JamAreaSettings& settings, std::string* err) {
  if (uint64_t(settings.base_msg_num) + messages.size() > 0x100000000ull)
    return fail(err, "message numbers from " + std::to_string(settings.base_msg_num) + " would pass 4294967295");
  JamBaseHeader base;
  base.date_created = settings.date_created ? settings.date_created : kDefaultTime;
  base.mod_counter = settings.mod_counter;
  base.base_msg_num = settings.base_msg_num;
  for (const JamAreaMessage& m : messages) {
    if (m.state != JamMessageState::kPurged && !is_deleted(m)) ++base.active_msgs;
  }
  uint8_t raw[kJamBaseHeaderSize] = {};
  encode_jam_base_header(base, raw);
  if (!put_output(jhr, raw, sizeof raw, err)) return false;

  // The live copies of moved headers, with the index of their message.
  std::vector<std::pair<std::size_t, std::string>> moved;
  std::vector<uint32_t> offsets(messages.size(), kJamEmptyRecordWord);
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const JamAreaMessage& m = messages[i];
    if (m.state == JamMessageState::kPurged) continue;
    const uint32_t number = uint32_t(settings.base_msg_num + i);
    const uint64_t txt_offset = jdt.size;
    if (txt_offset + m.text.size() > kMaxFileSize) return fail(err, "the texts would exceed 4 GiB");
    if (!put_output(jdt, m.text.data(), m.text.size(), err)) return false;
    const bool moving = m.state == JamMessageState::kMoved;
    const std::string bytes = encode_jam_message(m, number, uint32_t(txt_offset), is_deleted(m) || moving);
    if (jhr.size + bytes.size() > kMaxFileSize) return fail(err, "the headers would exceed 4 GiB");
    if (!moving) offsets[i] = uint32_t(jhr.size);
    if (!put_output(jhr, bytes.data(), bytes.size(), err)) return false;
    if (moving) moved.emplace_back(i, encode_jam_message(m, number, uint32_t(txt_offset), false));
  }
  for (const auto& [i, bytes] : moved) {
    if (jhr.size + bytes.size() > kMaxFileSize) return fail(err, "the headers would exceed 4 GiB");
    offsets[i] = uint32_t(jhr.size);
    if (!put_output(jhr, bytes.data(), bytes.size(), err)) return false;
  }
  for (std::size_t i = 0; i < messages.size(); ++i) {
    JamIndexRecord r;
    if (offsets[i] != kJamEmptyRecordWord) {
      r.header_offset = offsets[i];
      r.user_crc = crc_of(jam_subfield(messages[i], kJamSubReceiverName));
    }
    uint8_t rec[kJamIndexRecordSize];
    encode_jam_index_record(r, rec);
    if (!put_output(jdx, rec, sizeof rec, err)) return false;
  }
  return true;
}

}  // namespace

std::string jam_subfield(const JamAreaMessage& m, uint16_t id) {
  std::string value;
  for (const JamSubfieldValue& sf : m.subfields) {
    // No early exit: a later subfield with the same id replaces an earlier one.
    if (sf.id == id) value = sf.data;
  }
  return value;
}

std::string encode_jam_message(const JamAreaMessage& m, uint32_t number, uint32_t txt_offset, bool deleted) {
  // The subfields are built first because the fixed header in front of them stores their total
  // length.
  std::string subfields;
  for (const JamSubfieldValue& sf : m.subfields) {
    uint8_t h[kJamSubfieldHeaderSize];
    encode_jam_subfield_header(sf.id, uint32_t(sf.data.size()), h);
    subfields.append(reinterpret_cast<const char*>(h), sizeof h);
    subfields += sf.data;
  }
  JamMessageHeader h;
  h.subfield_len = uint32_t(subfields.size());
  h.times_read = m.times_read;
  // Presence is tested apart from the value: an empty MSGID subfield gets the CRC of no bytes,
  // while a missing one gets kJamNoCrc.
  h.msgid_crc = has_subfield(m, kJamSubMsgid) ? crc_of(jam_subfield(m, kJamSubMsgid)) : kJamNoCrc;
  h.reply_crc = has_subfield(m, kJamSubReplyId) ? crc_of(jam_subfield(m, kJamSubReplyId)) : kJamNoCrc;
  h.reply_to = m.reply_to;
  h.reply_1st = m.reply_1st;
  h.reply_next = m.reply_next;
  h.date_written = m.date_written ? m.date_written : kDefaultTime;
  // Each missing date falls back to the one before it. With only `date_received` set to 5, the
  // written date is kDefaultTime and the processed date is 5.
  h.date_received = m.date_received ? m.date_received : h.date_written;
  h.date_processed = m.date_processed ? m.date_processed : h.date_received;
  h.message_number = number;
  h.attribute = m.attribute | (deleted ? kJamAttrDeleted : 0);
  h.attribute2 = m.attribute2;
  h.txt_offset = txt_offset;
  h.txt_len = uint32_t(m.text.size());
  uint8_t fixed[kJamHeaderSize];
  encode_jam_header(h, fixed);
  return std::string(reinterpret_cast<const char*>(fixed), sizeof fixed) + subfields;
}

JamAreaMessage jam_message(const std::string& from, const std::string& subject, const std::string& msgid,
                           const std::string& reply, const std::string& text) {
  JamAreaMessage m;
  m.subfields.push_back({kJamSubSenderName, from});
  m.subfields.push_back({kJamSubReceiverName, "All"});
  m.subfields.push_back({kJamSubSubject, subject});
  m.subfields.push_back({kJamSubMsgid, msgid});
  // MSGID is stored even when empty, REPLY only when there is one, so a message that starts a
  // thread gets kJamNoCrc as its `reply_crc`.
  if (!reply.empty()) m.subfields.push_back({kJamSubReplyId, reply});
  m.subfields.push_back({kJamSubPid, "sqtool 1"});
  m.text = text;
  return m;
}

bool write_jam_area(const std::string& path, const std::vector<JamAreaMessage>& messages,
                    const JamAreaSettings& settings, std::string* err, ExistingArea existing) {
  AreaOutput out;
  return open_area_output(path, OutputFormat::kJam, existing, &out, err) &&
         write_files(out.files[0], out.files[1], out.files[2], messages, settings, err) &&
         finish_area_output(&out, err);
}
