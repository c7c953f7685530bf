// The stretches an area's lock is left free between two holds of a batch of
// updates, so that other programs that want the lock get it in between, and
// the look at the area's files that tells whether another program has
// written the area meanwhile. Kept apart from either format: Squish and JAM
// batches hold alike; each format only says where another program's write
// shows (AreaWatch).
//
// Three kinds of program share the lock. One that waits for it blocked
// (F_SETLKW) is woken by each release and needs only a short gap. One that
// tries once (F_SETLK) and, when the lock is busy, sleeps a second before it
// tries again finds it free only as often as it is left free, and after a
// failed try must find it free a second later: so once the holds have gone
// on for a second, a breather longer than that second follows, and holds
// and breathers alternate so that the lock is free at least half the time.
// And when another program is seen to have written the area since the last
// hold, it is busy with the area (a tosser adding one message after another,
// each under one try): the lock is left free for longer than a second after
// the hold in which its next try may have failed, and for as long as it goes
// on writing, within limits that let the updates go on beside a program that
// never stops.
#ifndef KESTRAN_MSGBASE_HOLD_GAP_H
#define KESTRAN_MSGBASE_HOLD_GAP_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// Time the lock is left free after every hold, in nanoseconds: long enough
// for a program that waits for the lock blocked (F_SETLKW), woken by the
// release, to be scheduled and take it; a gap of a few microseconds is over
// before it runs, and it waits on.
constexpr int64_t kBatchGapNanos = 100000;
// After this much holding (in nanoseconds) since the last long gap, the gap
// is long: longer than a program that polls for the lock every millisecond
// takes between two tries, so such a program always gets its turn too.
constexpr int64_t kBatchLongGapEveryNanos = 16000000;
// Length of a long gap, in nanoseconds.
constexpr int64_t kBatchLongGapNanos = 1500000;
// A write phase that has lasted this long (nanoseconds since its first hold)
// has breathers; a shorter one holds as it always did, so that a run that
// writes a few hundred headers costs nothing more.
constexpr int64_t kBreatheAfterNanos = 1000000000;
// Length of a breather: longer than the second that a program which tries
// the lock once sleeps after a failed try, so that its next try finds the
// lock free.
constexpr int64_t kBreatherNanos = 1100000000;
// Holding between two breathers lasts at most this long, and less while the
// lock has been free for less time than held since the phase began: a try
// that failed in its first half-second finds the lock free at its second
// retry at the latest, and over the phase the lock is free at least half the
// time.
constexpr int64_t kHoldingMostNanos = 1500000000;
// After another program was seen to have written the area, the lock stays
// free until this long after the last release: longer than a second after
// the hold in which that program's next try may have failed.
constexpr int64_t kWriterGapNanos = 1250000000;
// ... and, while it goes on writing, until it has written nothing for this long ...
constexpr int64_t kWriterQuietNanos = 250000000;
// ... but at most until this long after the last release.
constexpr int64_t kWriterGapMostNanos = 2500000000;
// Such a stretch follows at most once per this much holding, so that a
// program that writes without pause (waiting for the lock blocked, and so
// never failing a try) lets the updates go on at a fair pace.
constexpr int64_t kWriterGapEveryNanos = 200000000;
// How often the area is looked at while the lock is left free for long.
constexpr int64_t kLookEveryNanos = 50000000;
// Most bytes of a header that a look reads.
constexpr std::size_t kWatchedHeaderMost = 256;

// Where another program's write to an area shows, as each format tells it:
// the sizes of its main file and its index, and a stretch of the main file's
// header that every writer changes.
struct AreaWatch {
  int main_fd = -1;
  int index_fd = -1;
  off_t header_at = 0;          // offset of the watched header bytes in the main file
  std::size_t header_size = 0;  // how many (at most kWatchedHeaderMost)
};

// What one look at an area saw.
struct AreaMark {
  bool known = false;                    // the look succeeded
  off_t main_size = 0;                   // size of the main file
  off_t index_size = 0;                  // size of the index
  uint8_t header[kWatchedHeaderMost] = {};  // the watched header bytes
};

// The holds of one area's write phase and the stretches left free between them (monotonic nanoseconds).
struct HoldGaps {
  int64_t phase_began = -1;        // when the phase's first hold began; -1 before it
  int64_t locked_at = 0;           // when the current hold began
  int64_t released_at = 0;         // when the last hold ended
  int64_t free_until = 0;          // the next hold waits until then
  int64_t free_most = 0;           // a stretch that another program's writes prolong ends by then
  int64_t held_since_long_gap = 0;  // nanoseconds held since the last long gap
  int64_t held = 0;                // nanoseconds held in this phase
  int64_t left_free = 0;           // nanoseconds between this phase's holds
  int64_t holding_began = 0;       // when the holds since the last breather began
  bool breathing = false;          // the stretch left free now is a breather, or one for another program's writes
  bool for_writer = false;         // the stretch left free now is one for another program's writes
  int64_t held_at_writer_gap = -kWriterGapEveryNanos;  // `held` when the last stretch for another program began
  bool written = false;            // under the current hold: another program wrote since the hold before
  AreaMark mark;                   // the area as last seen, with this program's own writes since
};

// Looks at the area: the two files' sizes and the watched header bytes.
// Takes no lock. A failed look is not known, and so is every look in a
// build that leaves no gaps (the fuzz targets).
AreaMark look_at_area(const AreaWatch& watch);
// Notes in the kept mark that this program itself wrote the `size` bytes
// `bytes` at `at` of the main file (JAM: mod_counter at the end of a hold),
// so that the next look does not take them for another program's write.
void note_own_write(HoldGaps& gaps, const AreaWatch& watch, off_t at, const uint8_t* bytes, std::size_t size);
// Compares `seen` with the mark kept in `gaps` and keeps `seen` when it is
// known. Returns true when both are known and differ: another program wrote.
bool area_changed(HoldGaps& gaps, const AreaMark& seen);
// Notes that a hold begins at `now`; `written` tells that the look under
// the lock found that another program wrote the area since the last hold.
void hold_began(HoldGaps& gaps, int64_t now, bool written);
// Notes that the hold ended at `now`, and sets the stretch left free before
// the next one: a gap, a long gap, a breather or a stretch for another
// program's writes (the header's constants).
void hold_ended(HoldGaps& gaps, int64_t now);
// When the free stretch should next be looked at from `now`: its end, or
// for a long one kLookEveryNanos later if that comes first.
int64_t next_look(const HoldGaps& gaps, int64_t now);
// Notes a look at `now` during the free stretch, `changed` when another
// program wrote the area since the look before; its writes prolong the
// stretch. Returns true while the stretch goes on.
bool still_free(HoldGaps& gaps, int64_t now, bool changed);
// Leaves the lock free until the stretch after the last hold is over,
// looking at the area (`watch`) at its end and, in a long one, every
// kLookEveryNanos.
void wait_for_gap(HoldGaps& gaps, const AreaWatch& watch);

#endif
