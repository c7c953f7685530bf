// The Squish layer's handles: what an open area and its one message slot hold.
#ifndef KESTRAN_MSGBASE_SQUISH_HANDLES_H
#define KESTRAN_MSGBASE_SQUISH_HANDLES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "msgbase/msgbase.h"
#include "msgbase/hold_gap.h"
#include "msgbase/area_file.h"
#include "msgbase/squish_format.h"
#include "msgbase/squish_window.h"
#include "msgbase/update_lock.h"

// Bytes read when a message is opened: frame header, message header and up to 2048 control bytes.
constexpr std::size_t kFrameReadSize = kFrameHeaderSize + kHeaderSize + kControlBufferSize;
// Offset of the message header inside a frame.
constexpr std::size_t kFrameHeaderAt = kFrameHeaderSize;
// Offset of the control information inside a frame.
constexpr std::size_t kFrameControlAt = kFrameHeaderSize + kHeaderSize;

// The one message an area may have open; it lives inside its SquishArea.
struct SquishMessage {
  SquishArea* area = nullptr;  // owning area
  bool open = false;           // slot in use
  bool locked = false;         // this handle holds the area's write lock itself (not through area_lock)
  uint16_t mode = 0;           // kOpenRead or kOpenUpdate
  uint32_t number = 0;         // message number
  uint32_t frame = 0;          // frame offset in .sqd
  uint32_t clen = 0;           // stored control length
  bool control_read = false;   // the frame bytes hold the control bytes too (not after an update open)
  // The frame as read at open (only the validated part is used): in buf, or
  // for a read open served by the read-ahead window, in the window, which no
  // other open reads into while this message is open.
  const uint8_t* frame_bytes = nullptr;
  uint8_t buf[kFrameReadSize];  // frames read on their own, and every update open's headers
};

// Frame offset and unique id of a record as an area keeps it (index_records).
inline uint32_t record_frame(uint64_t r) { return uint32_t(r); }
inline uint32_t record_uid(uint64_t r) { return uint32_t(r >> 32); }

// An open area: its two files, the data header and index as read at open.
struct SquishArea {
  FileHolder data;                          // .sqd, read-write when allowed
  FileHolder index;                         // .sqi, read-only
  SquishDataHeader header;                  // data header as read at open
  off_t data_size = 0;                      // size of .sqd at open
  UpdateState updates;                      // what updates need: whether .sqd is writable, the last failure, the batch
  uint32_t renumber_shift = 0;              // how far deletes had moved the last message found again
  std::unique_ptr<uint64_t[]> index_records;  // the first num_msg records of .sqi: frame | uid << 32
  std::unique_ptr<uint32_t[]> sorted_frames;  // frame offsets of the index in ascending order, made at the first update
  std::size_t sorted_count = 0;              // entries of sorted_frames
  std::unique_ptr<uint32_t[]> claimed_to;     // [i]: furthest end claimed by sorted_frames[0..i] (at most 2^32 - 1)
  std::unique_ptr<uint8_t[]> updatable;       // bit n - 1: message n's frame may be updated, made with them
  std::unique_ptr<uint32_t[]> frame_ends;     // [n-1]: end of message n's frame as a read open found it (at most 2^32 - 1); 0 = not known
  SquishMessage message;                    // the message slot
  ReadWindow window;                        // frames read ahead for read opens in order
};

#endif
