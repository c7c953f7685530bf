// The line that says why an area failed, right after its ERROR: or WARNING:
// line: two spaces, the area's tag and a colon when the area came from a
// configuration, then the cause in the system's own words where it has them.
// It begins with neither ERROR: nor WARNING: of its own, so that it counts
// as no new error or warning for the scripts that look for those words.
#ifndef KESTRAN_LINK_FAILURE_CAUSE_H
#define KESTRAN_LINK_FAILURE_CAUSE_H

#include <cstdint>

#include "msgbase/msgbase.h"

// Prints "  TAG: CAUSE\n" (or "  CAUSE\n" when `tag` is null) on standard error, CAUSE made of `format` and
// its arguments as printf makes it.
void print_cause(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The cause of an area that area_open_why could not open at `path`, e.g.
//   "  /var/spool/fido/echo/general.sqd: Permission denied"
//   "  No Squish or JAM files exist at /var/spool/fido/echo/general."
//   "  /var/spool/fido/echo/big.jdx holds 1200000 index records, more than the 1000000 an area may have."
void print_open_cause(const char* path, const char* tag, const AreaOpenFailure& why);
// The cause of a failure that gave up the area's remaining updates (update_failure `why`, update_errno
// `error`): the lock busy for the whole wait, or the area not writable (in the system's words); nothing for
// the others, whose ERROR line has said why (memory, a lock the file system refuses), or a stop signal.
void print_update_cause(const char* tag, int32_t why, int error);

#endif
