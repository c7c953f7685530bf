// What the layer tells of an area it could not open (msgbase.h,
// AreaOpenFailure), set the same way by both formats.
#ifndef KESTRAN_MSGBASE_OPEN_FAILURE_H
#define KESTRAN_MSGBASE_OPEN_FAILURE_H

#include <cstdint>

#include "msgbase/msgbase.h"

// Sets `*why` (when not null) to `reason` for the area file of extension
// `file` ("" for none), with errno for kAreaOpenFailed, and the figures found
// and held against. Returns false, so that a failed check can end with it.
bool refuse_open(AreaOpenFailure* why, int32_t reason, const char* file, uint64_t found = 0, uint64_t limit = 0);
// The same after a failed open of the area file `file` of the area at `path`
// (open_area_files), by errno: kAreaMissing when the main file (`main_file`)
// does not exist (kAreaNoDirectory when its directory does not either),
// kAreaNotRegular for one that is no regular file, kAreaNoMemory, else
// kAreaOpenFailed. Returns false.
bool refuse_file_open(AreaOpenFailure* why, const char* path, const char* file, bool main_file);

#endif
