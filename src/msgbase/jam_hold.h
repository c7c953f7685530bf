// One hold of a JAM area's write lock for updates, by an update open of its
// own or by an area_lock batch: what is made before the lock is taken, and
// the mod_counter step before it is released when the hold wrote a header.
#ifndef KESTRAN_MSGBASE_JAM_HOLD_H
#define KESTRAN_MSGBASE_JAM_HOLD_H

struct JamArea;

// Takes the write lock on byte 0 of .jhr for updates: checks that the area
// can be written, makes what update opens need before the lock (the header
// list and its claims, and for a batch its buffer), so that other programs do
// not wait for it, and for a batch leaves the lock free for the gap after the
// previous hold. A batch is let go on when only the claims could not be read
// (its update opens are then refused); an update open of its own is refused
// at once. A dry run takes no lock and answers as if it held one. Returns
// true when held, or false with the reason in update_failure (and
// update_errno for kUpdateNoLocks).
bool take_jam_update_lock(JamArea* a, bool batch);
// Ends a hold that take_jam_update_lock began: when `wrote`, re-reads
// mod_counter (offset 8 of .jhr) under the lock and writes it back
// incremented (0xFFFFFFFF wraps to 0); then releases the lock, also when that
// failed; for a batch it sets the gap after the hold (release_update_lock).
// A dry run does neither. Returns true when every step succeeded.
bool end_jam_update_hold(JamArea* a, bool wrote);

#endif
