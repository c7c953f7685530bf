/*
 * Converts the fixed records of a Squish area between their little-endian bytes on disk and plain
 * structs, field by field at named offsets, so neither struct padding nor host byte order reaches
 * the file. Decoders accept whatever bytes they get; for the data header, judging the values is a
 * separate step that load_area takes before it relies on them. The name hash stands apart from the
 * records and keeps no state.
 */
#include "msgbase/squish_format.h"

#include <cstring>

#include "msgbase/msgbase.h"

SquishDataHeader decode_data_header(const uint8_t* p) {
  SquishDataHeader h;
  h.len = get_le16(p, kDhLen);
  h.num_msg = get_le32(p, kDhNumMsg);
  h.high_msg = get_le32(p, kDhHighMsg);
  h.skip_msg = get_le32(p, kDhSkipMsg);
  h.high_water = get_le32(p, kDhHighWater);
  h.uid = get_le32(p, kDhUid);
  // Copied as raw bytes with no terminator added, so base need not be a C string.
  std::memcpy(h.base, p + kDhBase, kDhBaseSize);
  h.begin_frame = get_le32(p, kDhBeginFrame);
  h.last_frame = get_le32(p, kDhLastFrame);
  h.free_frame = get_le32(p, kDhFreeFrame);
  h.last_free_frame = get_le32(p, kDhLastFreeFrame);
  h.end_frame = get_le32(p, kDhEndFrame);
  h.max_msg = get_le32(p, kDhMaxMsg);
  h.keep_days = get_le16(p, kDhKeepDays);
  h.sz_sqhdr = get_le16(p, kDhSzSqhdr);
  return h;
}

void encode_data_header(const SquishDataHeader& h, uint8_t* p) {
  // Bytes that no field covers become 0, so decoding a header and encoding it again does not carry
  // them over.
  std::memset(p, 0, kDataHeaderSize);
  put_le16(p, kDhLen, h.len);
  put_le32(p, kDhNumMsg, h.num_msg);
  put_le32(p, kDhHighMsg, h.high_msg);
  put_le32(p, kDhSkipMsg, h.skip_msg);
  put_le32(p, kDhHighWater, h.high_water);
  put_le32(p, kDhUid, h.uid);
  std::memcpy(p + kDhBase, h.base, kDhBaseSize);
  put_le32(p, kDhBeginFrame, h.begin_frame);
  put_le32(p, kDhLastFrame, h.last_frame);
  put_le32(p, kDhFreeFrame, h.free_frame);
  put_le32(p, kDhLastFreeFrame, h.last_free_frame);
  put_le32(p, kDhEndFrame, h.end_frame);
  put_le32(p, kDhMaxMsg, h.max_msg);
  put_le16(p, kDhKeepDays, h.keep_days);
  put_le16(p, kDhSzSqhdr, h.sz_sqhdr);
}

// load_area sizes its index array by num_msg, so the limit on it has to hold before that
// allocation.
bool data_header_consistent(const SquishDataHeader& h) {
  if (h.len < kDataHeaderMinLen || h.len >= kDataHeaderLenLimit) return false;
  if (h.num_msg != h.high_msg) return false;
  // Widened to 64 bits because uid 0xFFFFFFFF plus 1 would wrap to 0 and reject every area with
  // messages. With uid 10, 11 messages pass and 12 fail.
  if (uint64_t(h.num_msg) > uint64_t(h.uid) + 1) return false;
  if (h.num_msg > kMaxAreaMessages) return false;
  if (h.end_frame == 0) return false;
  // An offset of 0 or one equal to end_frame passes.
  if (h.begin_frame > h.end_frame || h.last_frame > h.end_frame || h.free_frame > h.end_frame ||
      h.last_free_frame > h.end_frame)
    return false;
  return true;
}

SquishFrameHeader decode_frame_header(const uint8_t* p) {
  SquishFrameHeader h;
  h.id = get_le32(p, kFhId);
  h.next_frame = get_le32(p, kFhNextFrame);
  h.prev_frame = get_le32(p, kFhPrevFrame);
  h.frame_length = get_le32(p, kFhFrameLength);
  h.msg_length = get_le32(p, kFhMsgLength);
  h.clen = get_le32(p, kFhClen);
  h.frame_type = get_le16(p, kFhFrameType);
  return h;
}

void encode_frame_header(const SquishFrameHeader& h, uint8_t* p) {
  std::memset(p, 0, kFrameHeaderSize);
  put_le32(p, kFhId, h.id);
  put_le32(p, kFhNextFrame, h.next_frame);
  put_le32(p, kFhPrevFrame, h.prev_frame);
  put_le32(p, kFhFrameLength, h.frame_length);
  put_le32(p, kFhMsgLength, h.msg_length);
  put_le32(p, kFhClen, h.clen);
  put_le16(p, kFhFrameType, h.frame_type);
}

SquishIndexRecord decode_index_record(const uint8_t* p) {
  return SquishIndexRecord{get_le32(p, kIxFrame), get_le32(p, kIxUid), get_le32(p, kIxHash)};
}

void encode_index_record(const SquishIndexRecord& r, uint8_t* p) {
  put_le32(p, kIxFrame, r.frame);
  put_le32(p, kIxUid, r.uid);
  put_le32(p, kIxHash, r.hash);
}

// As readers compute it to find personal mail: four bits per byte with A-Z
// folded to lower case, the top nibble folded back in, kept to 31 bits.
uint32_t squish_name_hash(const uint8_t* name, std::size_t size, uint32_t attr) {
  uint32_t h = 0;
  // Stops at a NUL or at size, so a name that fills its field needs no terminator.
  for (std::size_t i = 0; i < size && name[i] != 0; ++i) {
    uint8_t c = name[i];
    if (c >= 'A' && c <= 'Z') c = uint8_t(c - 'A' + 'a');
    h = (h << 4) + c;
    uint32_t top = h & 0xF0000000u;
    // 0x12345608 becomes 0x12345618. The top nibble stays in place, and the next shift pushes it
    // out.
    if (top != 0) h |= top >> 24;
  }
  // Frees bit 31 for the received flag.
  h &= 0x7FFFFFFFu;
  if (attr & kAttrReceived) h |= 0x80000000u;
  return h;
}
