/*
 * Translates JAM records between their little-endian bytes on disk and plain structs, field by
 * field, so neither struct layout nor host byte order matters. The decoders and encoders work on
 * buffers the caller supplies, do no file access and check no sizes, so the caller must provide
 * the full record. Subfields vary in length and are walked with bounds checks, one step at a time,
 * by a cursor the caller owns. The CRC goes through a table built at compile time, and no function
 * here keeps state between calls.
 */
#include "msgbase/jam_format.h"

#include <array>
#include <cstring>

#include "msgbase/squish_format.h"  // get_le16 / put_le16

bool jam_signature_at(const uint8_t* p) { return std::memcmp(p, kJamSignature, sizeof kJamSignature) == 0; }

JamBaseHeader decode_jam_base_header(const uint8_t* p) {
  JamBaseHeader h;
  h.signature = jam_signature_at(p + kJbSignature);
  h.date_created = get_le32(p, kJbDateCreated);
  h.mod_counter = get_le32(p, kJbModCounter);
  h.active_msgs = get_le32(p, kJbActiveMsgs);
  h.password_crc = get_le32(p, kJbPasswordCrc);
  h.base_msg_num = get_le32(p, kJbBaseMsgNum);
  return h;
}

void encode_jam_base_header(const JamBaseHeader& h, uint8_t* p) {
  // With the flag false, the bytes already at `p` stay, whereas encode_jam_header clears its
  // record first.
  if (h.signature) std::memcpy(p + kJbSignature, kJamSignature, sizeof kJamSignature);
  put_le32(p, kJbDateCreated, h.date_created);
  put_le32(p, kJbModCounter, h.mod_counter);
  put_le32(p, kJbActiveMsgs, h.active_msgs);
  put_le32(p, kJbPasswordCrc, h.password_crc);
  put_le32(p, kJbBaseMsgNum, h.base_msg_num);
}

JamMessageHeader decode_jam_header(const uint8_t* p) {
  JamMessageHeader h;
  // Only a yes or no survives decoding: a wrong signature's own bytes are lost, and encoding the
  // struct again stores zeros there.
  h.signature = jam_signature_at(p + kJhSignature);
  h.revision = get_le16(p, kJhRevision);
  h.reserved = get_le16(p, kJhReserved);
  h.subfield_len = get_le32(p, kJhSubfieldLen);
  h.times_read = get_le32(p, kJhTimesRead);
  h.msgid_crc = get_le32(p, kJhMsgidCrc);
  h.reply_crc = get_le32(p, kJhReplyCrc);
  h.reply_to = get_le32(p, kJhReplyTo);
  h.reply_1st = get_le32(p, kJhReply1st);
  h.reply_next = get_le32(p, kJhReplyNext);
  h.date_written = get_le32(p, kJhDateWritten);
  h.date_received = get_le32(p, kJhDateReceived);
  h.date_processed = get_le32(p, kJhDateProcessed);
  h.message_number = get_le32(p, kJhMessageNumber);
  h.attribute = get_le32(p, kJhAttribute);
  h.attribute2 = get_le32(p, kJhAttribute2);
  h.txt_offset = get_le32(p, kJhTxtOffset);
  h.txt_len = get_le32(p, kJhTxtLen);
  h.password_crc = get_le32(p, kJhPasswordCrc);
  h.cost = get_le32(p, kJhCost);
  return h;
}

void encode_jam_header(const JamMessageHeader& h, uint8_t* p) {
  std::memset(p, 0, kJamHeaderSize);
  if (h.signature) std::memcpy(p + kJhSignature, kJamSignature, sizeof kJamSignature);
  put_le16(p, kJhRevision, h.revision);
  put_le16(p, kJhReserved, h.reserved);
  put_le32(p, kJhSubfieldLen, h.subfield_len);
  put_le32(p, kJhTimesRead, h.times_read);
  put_le32(p, kJhMsgidCrc, h.msgid_crc);
  put_le32(p, kJhReplyCrc, h.reply_crc);
  put_le32(p, kJhReplyTo, h.reply_to);
  put_le32(p, kJhReply1st, h.reply_1st);
  put_le32(p, kJhReplyNext, h.reply_next);
  put_le32(p, kJhDateWritten, h.date_written);
  put_le32(p, kJhDateReceived, h.date_received);
  put_le32(p, kJhDateProcessed, h.date_processed);
  put_le32(p, kJhMessageNumber, h.message_number);
  put_le32(p, kJhAttribute, h.attribute);
  put_le32(p, kJhAttribute2, h.attribute2);
  put_le32(p, kJhTxtOffset, h.txt_offset);
  put_le32(p, kJhTxtLen, h.txt_len);
  put_le32(p, kJhPasswordCrc, h.password_crc);
  put_le32(p, kJhCost, h.cost);
}

JamIndexRecord decode_jam_index_record(const uint8_t* p) {
  return JamIndexRecord{get_le32(p, kJxUserCrc), get_le32(p, kJxHeaderOffset)};
}

void encode_jam_index_record(const JamIndexRecord& r, uint8_t* p) {
  put_le32(p, kJxUserCrc, r.user_crc);
  put_le32(p, kJxHeaderOffset, r.header_offset);
}

bool jam_next_subfield(const uint8_t* p, std::size_t size, std::size_t* at, JamSubfield* out) {
  // The first test must come first: with `*at` past `size`, the unsigned subtraction would wrap to
  // a huge value.
  if (*at > size || size - *at < kJamSubfieldHeaderSize) return false;
  const uint8_t* h = p + *at;
  const uint32_t length = get_le32(h, kJsDatLen);
  // Subtracting from the room left avoids the overflow that adding a huge stored length could
  // cause. With size 20 and `*at` 0, a length of 12 passes and 13 is refused.
  if (length > size - *at - kJamSubfieldHeaderSize) return false;
  out->lo_id = get_le16(h, kJsLoId);
  out->hi_id = get_le16(h, kJsHiId);
  out->length = length;
  out->data = h + kJamSubfieldHeaderSize;
  *at += kJamSubfieldHeaderSize + length;
  return true;
}

bool jam_subfields_fill(const uint8_t* p, std::size_t size, JamKeyPlaces* places) {
  JamKeyPlaces found;
  std::size_t at = 0;
  JamSubfield sf;
  // `start` keeps the subfield's beginning, because the call has already moved `at` past it when
  // the body runs.
  for (std::size_t start = at; jam_next_subfield(p, size, &at, &sf); start = at) {
    if (sf.hi_id != 0) continue;
    if (sf.lo_id == kJamSubMsgid) found.msgid = uint32_t(start);
    if (sf.lo_id == kJamSubReplyId) found.reply = uint32_t(start);
  }
  if (places) *places = found;
  // The loop ends both at the exact end and at a subfield that does not fit; only the first leaves
  // `at` equal to `size`. Zero bytes count as filled, and `places` is set even when the result is
  // false.
  return at == size;
}

void encode_jam_subfield_header(uint16_t lo_id, uint32_t length, uint8_t* p) {
  put_le16(p, kJsLoId, lo_id);
  put_le16(p, kJsHiId, 0);
  put_le32(p, kJsDatLen, length);
}

namespace {

// The table of the reflected polynomial, one entry per byte value.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // One step per bit, lowest first: 0x80 shifts down to 1 in seven steps, and the eighth gives
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint32_t jam_crc(const uint8_t* p, std::size_t n) {
  uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    // Only ASCII capitals are folded, independent of locale; bytes from 0x80 up enter the CRC
    // unchanged.
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    crc = kCrcTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  // For n = 0 this is still 0xFFFFFFFF, the same value as kJamNoCrc.
  return crc;
}
