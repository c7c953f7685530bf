// Write-back's holds of an area's lock, shared by the Squish and the JAM
// write-back: the updates of an area are made in batches under one hold of
// the lock (area_lock) each, and after a failure that every later update of
// the area would meet too (the lock busy, the area not writable, memory
// gone, locks refused by the file system) the area's remaining updates are
// given up at once.
#ifndef KESTRAN_LINK_UPDATE_HOLDS_H
#define KESTRAN_LINK_UPDATE_HOLDS_H

#include <cstdint>

#include "msgbase/msgbase.h"

// Headers rewritten under one hold of the area's lock, at most.
constexpr int kBatchHeaders = 512;
// Microseconds one hold of the area's lock lasts, about, at most.
constexpr int64_t kBatchMicros = 1000;

// The updates of one area in progress.
struct UpdateHolds {
  AreaHandle* area = nullptr;
  const char* path = nullptr;       // for the lines printed
  const char* tag = nullptr;        // the area's echo tag in the lines that say why, null for none
  uint32_t first_number = 1;        // the number that the lines give message 1 (a JAM area's base number)
  bool held = false;                // area_lock holds the lock
  uint32_t last = 0;                // the hold covers messages up to this one
  int headers = 0;                  // update opens made in this hold
  int64_t started = 0;              // monotonic microseconds when the lock was taken
  const char* giving_up = nullptr;  // why the area's remaining updates are given up; null while they are made
  int32_t given_up = 0;             // updates given up
  bool stopped = false;             // they were given up for a stop signal
  int32_t why_given_up = kUpdateRefused;  // the update_failure that gave them up
  int error_given_up = 0;                 // and its update_errno
  int32_t gone = 0;                 // failed opens of messages another program deleted or moved (counted under --quiet)
};

// What open_update did.
enum class UpdateOpen {
  kOpened,  // the message is open for update under a hold
  kFailed,  // it could not be opened; `*why` tells why (update_failure), nothing was printed
  kEnd,     // releasing the lock failed ("Close MSG failure" printed): write-back ends
};

// True when message m would be opened under the hold held now; false when a
// hold has to begin for it, whose last message the caller then names.
bool hold_covers(const UpdateHolds& holds, uint32_t m);
// Opens message m for update under a hold: ends a hold that does not cover m,
// begins one for m..last when none is held, then opens m. On kFailed the lock
// is no longer held, so that the caller may print.
UpdateOpen open_update(UpdateHolds& holds, uint32_t m, uint32_t last, MessageHandle** msg, int32_t* why);
// Closes message m after its update and ends the hold when it is full, has
// lasted kBatchMicros, or `failed` (a read or write of the message failed), so
// that what follows may print. Returns true, or false when the close or the
// unlock failed (nothing printed yet): write-back then ends with
// close_failed after the lines of the message.
bool close_update(UpdateHolds& holds, MessageHandle* msg, bool failed);
// Prints "Close MSG failure" and releases the lock if it is still held. Returns false.
bool close_failed(UpdateHolds& holds);
// Before each update: when a stop signal has come (run/run_state.h) and the
// area's remaining updates are not given up yet, ends the hold in progress,
// so that no further header is begun and the lock is free, and gives up the
// area's remaining updates for the signal. Returns true, or false when
// releasing the lock failed ("Close MSG failure" printed): write-back ends.
bool heed_stop(UpdateHolds& holds);
// Ends the hold still held after the last update. Returns true, or false after printing "Close MSG failure".
bool end_holds(UpdateHolds& holds);
// Prints the failure of message m's update open for `why` (m shown as the
// area's own number of the message, first_number + m - 1): memory that
// updates need as out of memory, a lock that the file system refuses with
// its cause, a lock wait that a stop signal ended not at all (m is counted
// as given up), a message that another program deleted or moved under
// --quiet not at once (it is counted), anything else as a failed open; and
// for a failure that every later update meets too, sets the area's give-up.
void report_open_failure(UpdateHolds& holds, uint32_t m, int32_t why);
// True when `why` holds for every later update of the area too.
bool fails_the_area(int32_t why);
// Prints the line that counts the failed opens of messages another program deleted or moved (counted
// instead of told one by one under --quiet), when there were any; then the line that counts the updates
// given up, when any were, and the line that says why (failure_cause.h); for a stop signal it is the line
// that reports the stop (run_state.h, stop_reported). Under --fidoconfig an area that cannot be written gives
// that line as an ERROR.
void report_given_up(const UpdateHolds& holds);

#endif
