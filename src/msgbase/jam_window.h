// Reading JAM headers for read opens: the headers of consecutive records
// usually lie one after another in .jhr, so read opens in ascending order
// are served from windows of up to 64 KiB read with one positioned read;
// every other header is read on its own, with one short read (and a second
// one only for a header longer than that).
#ifndef KESTRAN_MSGBASE_JAM_WINDOW_H
#define KESTRAN_MSGBASE_JAM_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "msgbase/jam_header_check.h"

struct JamArea;
struct JamMessage;

// Largest window read.
constexpr std::size_t kJamWindowSize = 64 * 1024;
// Largest distance between the offsets of two headers that share a window.
constexpr uint32_t kJamWindowMaxStride = 4096;
// Bytes of the first read of a header read on its own, and bytes a window
// reads past the start of its last header: the fixed header and 948
// subfield bytes, more than nearly every header has.
constexpr std::size_t kJamShortRead = 1024;

// The window of an open area: the bytes of one read and the records planned into it.
struct JamReadWindow {
  std::unique_ptr<uint8_t[]> bytes;  // kJamWindowSize bytes, taken at the first window read
  uint32_t start = 0;                // file offset of bytes[0]
  std::size_t got = 0;               // bytes the read returned
  uint32_t last = 0;                 // highest record number planned into it; 0 = no window
  uint32_t next = 1;                 // number that the next read open in order asks for
};

// Reads the header of record n for a read open (mode 1) and checks it as
// every read open does: from the window when the open is in order, on its
// own otherwise. When the header at the offset the record had at open is
// the message's own, marked deleted, the record is read again: a header
// that another writer moved since (a new copy at the end of .jhr, the old
// one marked deleted) is read on its own where the record names it now.
// Returns kLive with the slot's header pointing at the fixed bytes and the
// subfields (which fill subfield_len exactly); kNoMessage for an empty
// record or the message's own header marked deleted (and not moved);
// kDamaged for a damaged, cut or unreadable header.
JamHeaderVerdict read_header_for_read_open(JamArea* a, JamMessage* m, uint32_t n);
// Reads the header of record n at `offset` on its own into the slot's buffer,
// never from the window, and checks it as read_header_for_read_open does.
// Returns the same verdicts.
JamHeaderVerdict read_header_alone(JamArea* a, JamMessage* m, uint32_t n, uint32_t offset);
// Drops the window and the order of read opens, so that the next read open
// reads afresh (an update open may write into the bytes the window holds).
void forget_jam_read_window(JamArea* a);

#endif
