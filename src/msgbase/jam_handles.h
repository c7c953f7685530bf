// The JAM layer's handles: what an open area, its one message slot and a
// batch of update opens hold.
#ifndef KESTRAN_MSGBASE_JAM_HANDLES_H
#define KESTRAN_MSGBASE_JAM_HANDLES_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "msgbase/area_file.h"
#include "msgbase/hold_gap.h"
#include "msgbase/jam_format.h"
#include "msgbase/jam_header_check.h"
#include "msgbase/jam_header_list.h"
#include "msgbase/jam_window.h"
#include "msgbase/msgbase.h"
#include "msgbase/update_lock.h"

// The offset an area keeps for an index record whose offset word is
// 0xFFFFFFFF but whose other word is not: no header can stand there, and the
// record must not be taken for an empty one.
constexpr uint32_t kJamNoHeaderOffset = 0;

// The header offset an area keeps for index record `r`: kJamEmptyRecordWord
// for a record of two 0xFFFFFFFF words, kJamNoHeaderOffset for any other
// record whose offset word is 0xFFFFFFFF, else its offset word.
inline uint32_t kept_offset(const JamIndexRecord& r) {
  if (jam_record_empty(r)) return kJamEmptyRecordWord;
  return r.header_offset == kJamEmptyRecordWord ? kJamNoHeaderOffset : r.header_offset;
}

// Bytes of a message slot's buffer: the fixed header and the most subfield bytes a header may have.
constexpr std::size_t kJamSlotSize = kJamHeaderSize + kJamMaxSubfieldBytes;

// The one message an area may have open; it lives inside its JamArea.
struct JamMessage {
  bool open = false;                // slot in use
  bool locked = false;              // this handle holds the area's write lock itself (not through area_lock)
  bool wrote = false;               // a header write was made under that lock of its own
  uint16_t mode = 0;                // kOpenRead, kOpenReread or kOpenUpdate
  uint32_t number = 0;              // record number n (1..count)
  uint32_t offset = 0;              // header offset in .jhr
  const uint8_t* header = nullptr;  // fixed header, then its subfields (which fill it): in the window or in buf
  JamKeyPlaces keys;                // where its MSGID and REPLY subfields start, as the open's check found them
  std::unique_ptr<uint8_t[]> buf;   // kJamSlotSize bytes
};

// An open area: its two files, the base header's number and the index's
// header offsets as read at open.
struct JamArea {
  FileHolder jhr;                           // .jhr, read-write when allowed
  FileHolder jdx;                           // .jdx, read-only
  off_t jhr_size = 0;                       // size of .jhr at open
  uint32_t count = 0;                       // index records at open
  uint32_t base_msg_num = 1;                // number of the message of record 1
  UpdateState updates;                      // what updates need: whether .jhr is writable, the last failure, the batch
  std::unique_ptr<uint32_t[]> offsets;      // [n - 1]: kept_offset of record n as read at open
  JamHeaderList headers;                    // the listed headers, made at open
  JamMessage message;                       // the message slot
  JamReadWindow window;                     // headers read ahead for read opens in order
};

#endif
