// The MSGID and REPLY values of a message's control information, taken by
// the reply linker's own parser, for the area tool's thread view.
#ifndef KESTRAN_TOOLS_CONTROL_IDS_H
#define KESTRAN_TOOLS_CONTROL_IDS_H

#include <cstddef>

#include "link/key_index.h"

// The values of the last "MSGID:" and "REPLY:" fields, NUL-terminated; empty when there is none (or it is empty).
struct ControlIds {
  char msgid[kKeyMax + 1];
  char reply[kKeyMax + 1];
};

// The values that linking takes from the first `size` bytes at `ctrl` (at most the linker's 2048-byte
// buffer, up to its first NUL). The buffer is only read. Never fails.
ControlIds extract_control_ids(const char* ctrl, std::size_t size);

#endif
