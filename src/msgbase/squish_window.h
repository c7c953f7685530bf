// Reading frames for read opens: frames that lie close together in file
// order come in with one positioned read of a window of up to 64 KiB, every
// other frame with one short read of its own (and a second one only for
// long control information).
#ifndef KESTRAN_MSGBASE_SQUISH_WINDOW_H
#define KESTRAN_MSGBASE_SQUISH_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "msgbase/msgbase.h"

struct SquishArea;
struct SquishMessage;

// Largest window read.
constexpr std::size_t kWindowSize = 64 * 1024;
// Most messages one window serves.
constexpr uint32_t kWindowMessages = 256;
// Largest distance between the starts of two frames that share a window.
constexpr uint32_t kWindowMaxStride = 4096;
// Bytes of the first read of a frame read on its own, and bytes read past the
// start of a window's last frame: frame header, message header and 758
// control bytes, more than nearly every message has.
constexpr std::size_t kFrameShortRead = 1024;

// The window of an open area: the bytes of one read and the messages planned into it.
struct ReadWindow {
  std::unique_ptr<uint8_t[]> bytes;  // kWindowSize bytes, taken at the first window read
  uint32_t start = 0;                // file offset of bytes[0]
  std::size_t got = 0;               // bytes the read returned
  uint32_t last = 0;                 // highest message number planned into it; 0 = no window
  uint32_t next = 0;                 // number that the next read open in order would ask for
};

// Reads the frame of message n at `frame` for a read open into the slot's
// buffer (frame header, message header, control bytes up to 2048) and checks
// it as every open does. Returns true and sets the slot's control length
// when the frame is sound; false for a damaged, cut or unreadable frame.
bool read_frame_for_read_open(SquishArea* a, SquishMessage* m, uint32_t n, uint32_t frame);
// Reads the frame of a message at `frame` on its own, never from the window,
// into the slot's buffer and checks it as every open does: one read of
// kFrameShortRead bytes, and a second one only for long control
// information. Returns true and sets the slot's control length when sound.
bool read_frame_alone(const SquishArea* a, SquishMessage* m, uint32_t frame);
// Drops the window and the order of read opens, so that the next read open
// reads afresh (an update open may write into the bytes the window holds).
void forget_read_window(SquishArea* a);

#endif
