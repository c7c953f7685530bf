// The limits the layer sets on an area, in either format: past one, the
// area (or the header) is refused rather than read into memory.
#ifndef KESTRAN_MSGBASE_AREA_LIMITS_H
#define KESTRAN_MSGBASE_AREA_LIMITS_H

#include <cstdint>

// Largest message count of a Squish area, and largest number of index
// records of a JAM area (empty ones count): the largest area other tools
// accept.
constexpr uint32_t kMaxAreaMessages = 1000000;
// Most subfield bytes a JAM header may have. Real headers have a few hundred
// (addresses, names, subject, MSGID, REPLY, PID, kludges, SEEN-BY and PATH
// lines); a header claiming more than 64 KiB is taken as damaged, so that a
// message open never needs a larger buffer.
constexpr uint32_t kJamMaxSubfieldBytes = 64 * 1024;
// How long an update waits for another program to release the area's lock (file_lock.h).
constexpr int kLockWaitMillis = 5000;

#endif
