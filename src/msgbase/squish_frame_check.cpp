#include "msgbase/squish_frame_check.h"

#include <algorithm>

#include "msgbase/squish_format.h"
#include "msgbase/squish_handles.h"

// 266 header bytes plus min(clen, 2048).
std::size_t frame_bytes_needed(const uint8_t* bytes) {
  return kFrameControlAt + std::min<std::size_t>(get_le32(bytes, kFhClen), kControlBufferSize);
}

// Applies every rule to the decoded frame header, then insists that the
// needed bytes were all read. Returns true and sets *clen when sound.
bool frame_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, off_t data_size, uint32_t* clen) {
  if (got < kFrameControlAt) return false;
  SquishFrameHeader fh = decode_frame_header(bytes);
  if (fh.id != kFrameId || fh.frame_type != kFrameNormal) return false;
  if (fh.msg_length > fh.frame_length) return false;
  if (uint64_t(kHeaderSize) + fh.clen > fh.msg_length) return false;
  if (uint64_t(frame) + kFrameControlAt + fh.clen > uint64_t(data_size)) return false;
  if (got < frame_bytes_needed(bytes)) return false;
  *clen = fh.clen;
  return true;
}
