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

#include "support/lock_holder.h"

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

#endif
