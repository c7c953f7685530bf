// On-disk records of a Squish area: the data header at the start of .sqd,
// the frame header before every message, and the 12-byte .sqi record.
// Every field is decoded and encoded explicitly by byte offset, little-endian,
// so the host's layout and byte order never matter. The encoders are used by
// the area writer as well as by the tests.
#ifndef KESTRAN_MSGBASE_SQUISH_FORMAT_H
#define KESTRAN_MSGBASE_SQUISH_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "msgbase/area_limits.h"
#include "msgbase/byte_order.h"
#include "msgbase/msgbase.h"  // kHeaderSize
#include "msgbase/squish_links.h"

// Data header: size on disk, accepted range of its len field, field offsets.
constexpr std::size_t kDataHeaderSize = 256;
constexpr uint32_t kDataHeaderMinLen = 256;   // len must be >= this
constexpr uint32_t kDataHeaderLenLimit = 1024;  // len must be < this
constexpr std::size_t kDhLen = 0;
constexpr std::size_t kDhNumMsg = 4;
constexpr std::size_t kDhHighMsg = 8;
constexpr std::size_t kDhSkipMsg = 12;
constexpr std::size_t kDhHighWater = 16;
constexpr std::size_t kDhUid = 20;
constexpr std::size_t kDhBase = 24;
constexpr std::size_t kDhBaseSize = 80;
constexpr std::size_t kDhBeginFrame = 104;
constexpr std::size_t kDhLastFrame = 108;
constexpr std::size_t kDhFreeFrame = 112;
constexpr std::size_t kDhLastFreeFrame = 116;
constexpr std::size_t kDhEndFrame = 120;
constexpr std::size_t kDhMaxMsg = 124;
constexpr std::size_t kDhKeepDays = 128;
constexpr std::size_t kDhSzSqhdr = 130;

// Frame header: size, signature, frame types, field offsets.
constexpr std::size_t kFrameHeaderSize = 28;
constexpr uint32_t kFrameId = 0xAFAE4453;
constexpr uint16_t kFrameNormal = 0;
constexpr uint16_t kFrameFree = 1;
constexpr uint16_t kFrameUnused = 2;
constexpr uint16_t kFrameUpdating = 3;
constexpr std::size_t kFhId = 0;
constexpr std::size_t kFhNextFrame = 4;
constexpr std::size_t kFhPrevFrame = 8;
constexpr std::size_t kFhFrameLength = 12;
constexpr std::size_t kFhMsgLength = 16;
constexpr std::size_t kFhClen = 20;
constexpr std::size_t kFhFrameType = 24;

// Message header fields other than the links (msgbase.h has those).
constexpr std::size_t kMhAttr = 0;
constexpr std::size_t kMhFrom = 4;
constexpr std::size_t kMhTo = 40;
constexpr std::size_t kMhSubject = 76;
constexpr std::size_t kMhNameSize = 36;
constexpr std::size_t kMhSubjectSize = 72;
constexpr std::size_t kMhOrigin = 148;
constexpr std::size_t kMhDest = 156;
constexpr std::size_t kMhDateWritten = 164;
constexpr std::size_t kMhDateArrived = 168;
constexpr std::size_t kMhUtcOffset = 172;
constexpr std::size_t kMhOwnUid = 214;  // own unique id when kAttrUidValid is set
constexpr std::size_t kMhDateText = 218;
constexpr std::size_t kMhDateTextSize = 20;
// Attribute bit: the message has been received (also bit 31 of the index hash).
constexpr uint32_t kAttrReceived = 0x0004;

// Index record: size and field offsets.
constexpr std::size_t kIndexRecordSize = 12;
constexpr std::size_t kIxFrame = 0;
constexpr std::size_t kIxUid = 4;
constexpr std::size_t kIxHash = 8;

// The data header, field by field.
struct SquishDataHeader {
  uint16_t len = 256;
  uint32_t num_msg = 0;
  uint32_t high_msg = 0;
  uint32_t skip_msg = 0;
  uint32_t high_water = 0;
  uint32_t uid = 1;
  uint8_t base[kDhBaseSize] = {};
  uint32_t begin_frame = 0;
  uint32_t last_frame = 0;
  uint32_t free_frame = 0;
  uint32_t last_free_frame = 0;
  uint32_t end_frame = 256;
  uint32_t max_msg = 0;
  uint16_t keep_days = 0;
  uint16_t sz_sqhdr = 28;
};

// The frame header, field by field.
struct SquishFrameHeader {
  uint32_t id = kFrameId;
  uint32_t next_frame = 0;
  uint32_t prev_frame = 0;
  uint32_t frame_length = 0;
  uint32_t msg_length = 0;
  uint32_t clen = 0;
  uint16_t frame_type = kFrameNormal;
};

// One index record.
struct SquishIndexRecord {
  uint32_t frame = 0;
  uint32_t uid = 0;
  uint32_t hash = 0;
};

// Reads a little-endian 16-bit word at byte offset `at` of `p`.
inline uint16_t get_le16(const uint8_t* p, std::size_t at) { return uint16_t(p[at] | p[at + 1] << 8); }
// Stores `v` as a little-endian 16-bit word at byte offset `at` of `p`.
inline void put_le16(uint8_t* p, std::size_t at, uint16_t v) { p[at] = uint8_t(v); p[at + 1] = uint8_t(v >> 8); }

// Decodes the 256 bytes at `p` into a data header field by field (reserved bytes are skipped). Never fails.
SquishDataHeader decode_data_header(const uint8_t* p);
// Encodes `h` into the 256 bytes at `p`; reserved bytes become 0. Never fails.
void encode_data_header(const SquishDataHeader& h, uint8_t* p);
// True when the header's own fields are consistent: the header size is in range, the two counts agree, the
// count fits the unique-id counter and the largest accepted area, and no frame offset lies beyond end_frame
// (the index size is checked apart).
bool data_header_consistent(const SquishDataHeader& h);
// Decodes the 28 bytes at `p` into a frame header. Never fails.
SquishFrameHeader decode_frame_header(const uint8_t* p);
// Encodes `h` into the 28 bytes at `p`; the reserved word becomes 0. Never fails.
void encode_frame_header(const SquishFrameHeader& h, uint8_t* p);
// Decodes the 12 bytes at `p` into an index record. Never fails.
SquishIndexRecord decode_index_record(const uint8_t* p);
// Encodes `r` into the 12 bytes at `p`. Never fails.
void encode_index_record(const SquishIndexRecord& r, uint8_t* p);
// Index hash of a to name (up to its NUL or `size` bytes), bit 31 set when `attr` has kAttrReceived. Never
// fails.
uint32_t squish_name_hash(const uint8_t* name, std::size_t size, uint32_t attr);

#endif
