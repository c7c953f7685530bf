// On-disk records of a JAM area: the base header at the start of .jhr, the
// fixed message header and its subfields, the 8-byte .jdx record, and the
// CRC that headers keep of their MSGID and REPLY values. Every field is
// decoded and encoded explicitly by byte offset, little-endian. The
// encoders serve the area writer and the tests as well as the layer.
#ifndef KESTRAN_MSGBASE_JAM_FORMAT_H
#define KESTRAN_MSGBASE_JAM_FORMAT_H

#include <cstddef>
#include <cstdint>

#include "msgbase/byte_order.h"
#include "msgbase/jam_links.h"

// The four signature bytes of the base header and of every message header.
constexpr uint8_t kJamSignature[4] = {'J', 'A', 'M', 0};

// Base header: size on disk and field offsets. Bytes 24..1023 are reserved,
// and current writers keep data of their own there: they are never written.
constexpr std::size_t kJamBaseHeaderSize = 1024;
constexpr std::size_t kJbSignature = 0;
constexpr std::size_t kJbDateCreated = 4;
constexpr std::size_t kJbModCounter = 8;
constexpr std::size_t kJbActiveMsgs = 12;
constexpr std::size_t kJbPasswordCrc = 16;
constexpr std::size_t kJbBaseMsgNum = 20;
// Bytes of the base header that carry fields; the rest is reserved.
constexpr std::size_t kJamBaseFieldsSize = 24;

// Message header: field offsets of the 76 fixed bytes (kJamHeaderSize; the
// link fields 24..35 are in jam_links.h).
constexpr std::size_t kJhSignature = 0;
constexpr std::size_t kJhRevision = 4;
constexpr std::size_t kJhReserved = 6;
constexpr std::size_t kJhSubfieldLen = 8;
constexpr std::size_t kJhTimesRead = 12;
constexpr std::size_t kJhMsgidCrc = 16;
constexpr std::size_t kJhReplyCrc = 20;
constexpr std::size_t kJhReplyTo = kJamReplyToOffset;
constexpr std::size_t kJhReply1st = kJamReply1stOffset;
constexpr std::size_t kJhReplyNext = kJamReplyNextOffset;
constexpr std::size_t kJhDateWritten = 36;
constexpr std::size_t kJhDateReceived = 40;
constexpr std::size_t kJhDateProcessed = 44;
constexpr std::size_t kJhMessageNumber = 48;
constexpr std::size_t kJhAttribute = 52;
constexpr std::size_t kJhAttribute2 = 56;
constexpr std::size_t kJhTxtOffset = 60;
constexpr std::size_t kJhTxtLen = 64;
constexpr std::size_t kJhPasswordCrc = 68;
constexpr std::size_t kJhCost = 72;
// The header revision current writers store.
constexpr uint16_t kJamRevision = 1;
// Attribute bit of a deleted message.
constexpr uint32_t kJamAttrDeleted = 0x80000000u;
// The CRC field's value when the header has no MSGID (or no REPLY).
constexpr uint32_t kJamNoCrc = 0xFFFFFFFFu;
// The password CRC of an area or message without a password.
constexpr uint32_t kJamNoPassword = 0xFFFFFFFFu;

// Subfield: a 2-byte id, a 2-byte hi_id, a 4-byte data length, then the data.
constexpr std::size_t kJamSubfieldHeaderSize = 8;
constexpr std::size_t kJsLoId = 0;
constexpr std::size_t kJsHiId = 2;
constexpr std::size_t kJsDatLen = 4;
// Subfield ids (kJamMsgidSubfield and kJamReplySubfield are in jam_links.h).
constexpr uint16_t kJamSubOAddress = 0;
constexpr uint16_t kJamSubDAddress = 1;
constexpr uint16_t kJamSubSenderName = 2;
constexpr uint16_t kJamSubReceiverName = 3;
constexpr uint16_t kJamSubMsgid = uint16_t(kJamMsgidSubfield);
constexpr uint16_t kJamSubReplyId = uint16_t(kJamReplySubfield);
constexpr uint16_t kJamSubSubject = 6;
constexpr uint16_t kJamSubPid = 7;
constexpr uint16_t kJamSubUnknownKludge = 2000;
constexpr uint16_t kJamSubSeenBy = 2001;
constexpr uint16_t kJamSubPath = 2002;
constexpr uint16_t kJamSubTzutc = 2004;

// Index record: size, field offsets, and the word of a record that names no message.
constexpr std::size_t kJamIndexRecordSize = 8;
constexpr std::size_t kJxUserCrc = 0;
constexpr std::size_t kJxHeaderOffset = 4;
constexpr uint32_t kJamEmptyRecordWord = 0xFFFFFFFFu;

// The fields of the base header.
struct JamBaseHeader {
  bool signature = true;  // the first four bytes are "JAM\0"
  uint32_t date_created = 0;
  uint32_t mod_counter = 0;
  uint32_t active_msgs = 0;
  uint32_t password_crc = kJamNoPassword;
  uint32_t base_msg_num = 1;
};

// The 76 fixed bytes of a message header, field by field.
struct JamMessageHeader {
  bool signature = true;  // the first four bytes are "JAM\0"
  uint16_t revision = kJamRevision;
  uint16_t reserved = 0;
  uint32_t subfield_len = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = kJamNoCrc;
  uint32_t reply_crc = kJamNoCrc;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t txt_offset = 0;
  uint32_t txt_len = 0;
  uint32_t password_crc = kJamNoPassword;
  uint32_t cost = 0;
};

// One subfield as found in a header's subfield bytes; `data` points into them.
struct JamSubfield {
  uint16_t lo_id = 0;
  uint16_t hi_id = 0;
  uint32_t length = 0;
  const uint8_t* data = nullptr;
};

// Where the MSGID and REPLY subfields of a header start among its subfield
// bytes (the last of each, as readers take it), or kJamNoPlace.
constexpr uint32_t kJamNoPlace = 0xFFFFFFFFu;
struct JamKeyPlaces {
  uint32_t msgid = kJamNoPlace;
  uint32_t reply = kJamNoPlace;
};

// One index record.
struct JamIndexRecord {
  uint32_t user_crc = kJamEmptyRecordWord;
  uint32_t header_offset = kJamEmptyRecordWord;
};

// True when the four bytes at `p` are the JAM signature.
bool jam_signature_at(const uint8_t* p);
// Decodes the first kJamBaseFieldsSize bytes at `p`. Never fails.
JamBaseHeader decode_jam_base_header(const uint8_t* p);
// Encodes the fields of `h` into the first kJamBaseFieldsSize bytes at `p` (the signature
// bytes only when h.signature); the reserved bytes after them are left as they are. Never fails.
void encode_jam_base_header(const JamBaseHeader& h, uint8_t* p);
// Decodes the kJamHeaderSize bytes at `p`. Never fails.
JamMessageHeader decode_jam_header(const uint8_t* p);
// Encodes `h` into the kJamHeaderSize bytes at `p` (four zero bytes in place of the signature when
// !h.signature). Never fails.
void encode_jam_header(const JamMessageHeader& h, uint8_t* p);
// Decodes the 8 bytes at `p`. Never fails.
JamIndexRecord decode_jam_index_record(const uint8_t* p);
// Encodes `r` into the 8 bytes at `p`. Never fails.
void encode_jam_index_record(const JamIndexRecord& r, uint8_t* p);
// True when a record names no message: both its words are 0xFFFFFFFF.
inline bool jam_record_empty(const JamIndexRecord& r) {
  return r.user_crc == kJamEmptyRecordWord && r.header_offset == kJamEmptyRecordWord;
}

// Reads the subfield that starts at `*at` of the `size` subfield bytes at `p` into `*out` and moves `*at`
// past it. Returns true, or false (nothing moved) at the end of the bytes or when the subfield's header or
// data would run past them.
bool jam_next_subfield(const uint8_t* p, std::size_t size, std::size_t* at, JamSubfield* out);
// True when the `size` bytes at `p` are subfields one after another that fill them exactly. With `places`,
// notes there where the last MSGID and REPLY subfields (hi_id 0) start.
bool jam_subfields_fill(const uint8_t* p, std::size_t size, JamKeyPlaces* places = nullptr);
// Stores the subfield header (lo_id, hi_id 0, `length`) at `p`. Never fails.
void encode_jam_subfield_header(uint16_t lo_id, uint32_t length, uint8_t* p);

// The CRC of a MSGID or REPLY value as headers keep it: CRC-32 with the
// reflected polynomial 0xEDB88320 and initial value 0xFFFFFFFF, no final
// XOR, over the bytes with A..Z taken as a..z. Never fails.
uint32_t jam_crc(const uint8_t* p, std::size_t n);

#endif
