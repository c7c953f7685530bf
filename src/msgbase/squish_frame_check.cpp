#include "msgbase/squish_frame_check.h"

#include <algorithm>

#include "msgbase/squish_format.h"
#include "msgbase/squish_handles.h"

// 266 header bytes plus min(clen, 2048).
std::size_t frame_bytes_needed(const uint8_t* bytes) {
  return kFrameControlAt + std::min<std::size_t>(get_le32(bytes, kFhClen), kControlBufferSize);
}

namespace {

// Every rule of the frame header, with its control information inside `size` bytes of file.
bool headers_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, uint64_t size, uint32_t* clen) {
  if (got < kFrameControlAt) return false;
  SquishFrameHeader fh = decode_frame_header(bytes);
  if (fh.id != kFrameId || fh.frame_type != kFrameNormal) return false;
  if (fh.msg_length > fh.frame_length) return false;
  if (uint64_t(kHeaderSize) + fh.clen > fh.msg_length) return false;
  if (uint64_t(frame) + kFrameControlAt + fh.clen > size) return false;
  *clen = fh.clen;
  return true;
}

}  // namespace

// Applies every rule to the decoded frame header, then insists that the
// needed bytes were all read. Returns true and sets *clen when sound.
bool frame_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, off_t data_size, uint32_t* clen) {
  uint32_t c = 0;
  if (!headers_sound(bytes, got, frame, uint64_t(data_size), &c) || got < frame_bytes_needed(bytes)) return false;
  *clen = c;
  return true;
}

bool frame_headers_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, off_t data_size, off_t file_size,
                         uint32_t* clen) {
  return headers_sound(bytes, got, frame, uint64_t(std::min(data_size, file_size)), clen);
}
