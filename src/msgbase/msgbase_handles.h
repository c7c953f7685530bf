// The handles of msgbase.h: an open area of either format and its one
// message slot. The format's own state lives behind the pointer of its side.
#ifndef KESTRAN_MSGBASE_MSGBASE_HANDLES_H
#define KESTRAN_MSGBASE_MSGBASE_HANDLES_H

#include <cstdint>

#include "msgbase/msgbase.h"

struct SquishArea;
struct JamArea;

// The one message an area may have open.
struct MessageHandle {
  AreaHandle* area = nullptr;  // owning area
};

// An open area: kSquishAreaType with `squish` set, or kJamAreaType with `jam` set.
struct AreaHandle {
  uint16_t type = 0;
  SquishArea* squish = nullptr;
  JamArea* jam = nullptr;
  MessageHandle message;
};

#endif
