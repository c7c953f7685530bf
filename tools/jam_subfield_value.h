// The value of a subfield of an open JAM message, read through msgbase.h.
#ifndef KESTRAN_TOOLS_JAM_SUBFIELD_VALUE_H
#define KESTRAN_TOOLS_JAM_SUBFIELD_VALUE_H

#include <cstdint>
#include <string>

#include "msgbase/msgbase.h"

// Sets `*value` to the whole data of the last subfield of `msg` with id `id` (hi_id 0). Returns true, or
// false with `*value` empty when the message has no such subfield or the layer refuses the call.
bool read_jam_subfield(MessageHandle* msg, uint32_t id, std::string* value);

#endif
