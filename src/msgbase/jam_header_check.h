// The checks every JAM message header passes before the layer opens it as a
// message, from its 76 fixed bytes and then its subfields.
#ifndef KESTRAN_MSGBASE_JAM_HEADER_CHECK_H
#define KESTRAN_MSGBASE_JAM_HEADER_CHECK_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "msgbase/area_limits.h"


// What the fixed bytes of a header make of it.
enum class JamHeaderVerdict {
  kLive,       // a live header whose subfields lie inside the file (their fill is checked apart)
  kNoMessage,  // the message's own header, marked deleted
  kTooLong,    // a header with the signature and its number whose subfield_len is over kJamMaxSubfieldBytes
  kDamaged,    // anything else
};

// Checks the kJamHeaderSize fixed bytes `fixed` of the header at `offset`
// of a .jhr of `jhr_size` bytes, named by the index record of message number
// `number`. Returns kLive when the offset lies past the base header, the
// header has the signature, `number` as its message_number, the deleted bit
// clear, at most kJamMaxSubfieldBytes subfield bytes and those inside the
// file; kNoMessage when the signature and the number are right and the
// deleted bit is set; kTooLong when they are right and there are more
// subfield bytes; kDamaged otherwise.
JamHeaderVerdict check_jam_header(const uint8_t* fixed, uint32_t offset, uint32_t number, off_t jhr_size);
// Bytes of the header whose fixed bytes are `fixed`: kJamHeaderSize and its subfield_len.
uint64_t jam_header_bytes(const uint8_t* fixed);

#endif
