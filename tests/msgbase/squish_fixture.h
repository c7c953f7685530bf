// Helpers for the Squish layer tests: small areas, raw bytes of their files,
// snapshots, and a second process that holds or inspects the area lock.
#ifndef KESTRAN_TESTS_MSGBASE_SQUISH_FIXTURE_H
#define KESTRAN_TESTS_MSGBASE_SQUISH_FIXTURE_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/e2e_checks.h"  // get32, put32, put16, first_difference
#include "tools/area_writer.h"

// Both files of an area, byte for byte.
struct AreaSnapshot {
  std::string sqd;
  std::string sqi;
};

// Reads PATH.sqd and PATH.sqi.
AreaSnapshot snapshot(const std::string& base);
// Writes `s` back to PATH.sqd and PATH.sqi in place (same files, as other programs do).
bool restore(const std::string& base, const AreaSnapshot& s);
// Writes an area with the shared writer; false (and a test failure) when it cannot.
bool make_area(const std::string& base, const std::vector<AreaMessage>& messages);
// Three small messages with control information and text, uids 1..3.
std::vector<AreaMessage> three_messages();

// Frame offset of message n according to the raw index.
uint32_t frame_of(const AreaSnapshot& s, uint32_t n);

// A child process holding the area lock (F_WRLCK, byte 0, length 1 of the .sqd).
struct LockHolder {
  pid_t pid = -1;
  int release_fd = -1;
  int report_fd = -1;  // the child writes the time it let go here
};
// Starts the child and returns once it holds the lock; it lets go after `hold_ms` (-1 = until released).
bool start_lock_holder(const std::string& sqd_path, int hold_ms, LockHolder* h);
// Waits until a child started with `hold_ms` >= 0 has let go. Returns true and sets `*at_ms` to the
// monotonic time (now_ms) just before its unlock, or false when it did not report one.
bool lock_released_at(LockHolder* h, double* at_ms);
// Makes the child let go (if it still holds the lock) and waits for it.
void stop_lock_holder(LockHolder* h);

// How another process sees the lock on byte `start` (length 1) of a file.
struct LockView {
  short type = -1;  // F_UNLCK, F_WRLCK or F_RDLCK; -1 when the probe failed
  off_t start = -1;
  off_t len = -1;
  pid_t pid = -1;
};
// Asks F_GETLK from a forked child about byte `start` of `path`.
LockView probe_lock(const std::string& path, off_t start);

#endif
