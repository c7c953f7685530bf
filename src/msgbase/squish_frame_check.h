// The checks every frame passes before the layer opens it as a message.
#ifndef KESTRAN_MSGBASE_SQUISH_FRAME_CHECK_H
#define KESTRAN_MSGBASE_SQUISH_FRAME_CHECK_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Bytes of a frame at its start that an open must have read: frame header,
// message header and the control information up to the 2048 bytes kept,
// as the frame header `bytes` (28 bytes) gives its control length.
std::size_t frame_bytes_needed(const uint8_t* bytes);
// Checks the `got` bytes read at file offset `frame` of a data file that had
// `data_size` bytes at open: right id, type 0, message inside the frame,
// header and control information inside the message and inside the file,
// and every needed byte read. Returns true and sets `*clen` to the stored
// control length when the frame is a sound normal message; false otherwise.
bool frame_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, off_t data_size, uint32_t* clen);
// The same for an update, which reads the frame header and the message
// header alone (`got` at least their 266 bytes): every rule but the last,
// with the control information inside `file_size` (the file as it is now,
// at most its size at open) instead of having been read.
bool frame_headers_sound(const uint8_t* bytes, std::size_t got, uint32_t frame, off_t data_size, off_t file_size,
                         uint32_t* clen);

#endif
