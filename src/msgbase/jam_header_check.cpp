#include "msgbase/jam_header_check.h"

#include "msgbase/jam_format.h"

// The number is compared before the deleted bit is looked at, so that only
// the message's own header, marked deleted, counts as no message; a record
// that names a header of another number is damaged whatever that header says.
JamHeaderVerdict check_jam_header(const uint8_t* fixed, uint32_t offset, uint32_t number, off_t jhr_size) {
  if (offset < kJamBaseHeaderSize || !jam_signature_at(fixed + kJhSignature)) return JamHeaderVerdict::kDamaged;
  if (get_le32(fixed, kJhMessageNumber) != number) return JamHeaderVerdict::kDamaged;
  if ((get_le32(fixed, kJhAttribute) & kJamAttrDeleted) != 0) return JamHeaderVerdict::kNoMessage;
  if (get_le32(fixed, kJhSubfieldLen) > kJamMaxSubfieldBytes) return JamHeaderVerdict::kTooLong;
  if (uint64_t(offset) + jam_header_bytes(fixed) > uint64_t(jhr_size)) return JamHeaderVerdict::kDamaged;
  return JamHeaderVerdict::kLive;
}

uint64_t jam_header_bytes(const uint8_t* fixed) { return kJamHeaderSize + uint64_t(get_le32(fixed, kJhSubfieldLen)); }
