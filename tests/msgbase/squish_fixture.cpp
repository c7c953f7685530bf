/*
 * Writes small message areas through the shared area writer and carries their two files as raw
 * bytes between disk and memory, so that a test can keep a state, put it back and look up frames
 * in it.
 */
#include "squish_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "msgbase/msgbase.h"
#include "support/monotonic_clock.h"
#include "support/temp_dir.h"

AreaSnapshot snapshot(const std::string& base) {
  return AreaSnapshot{read_file(base + ".sqd"), read_file(base + ".sqi")};
}

bool restore(const std::string& base, const AreaSnapshot& s) {
  return write_file(base + ".sqd", s.sqd) && write_file(base + ".sqi", s.sqi);
}

bool make_area(const std::string& base, const std::vector<AreaMessage>& messages) {
  std::string err;
  // Tests write their areas anew over the ones of an earlier step.
  bool ok = write_area(base, messages, &err, ExistingArea::kReplace);
  EXPECT_TRUE(ok) << err;
  return ok;
}

std::vector<AreaMessage> three_messages() {
  std::vector<AreaMessage> m(3);
  m[0].subject = "First";
  m[0].control = "\x01MSGID: 2:5020/1 00000001";
  m[0].text = "one\r";
  m[1].subject = "Second";
  m[1].to = "Sysop";
  // The one reply in the set: its REPLY value repeats the MSGID of the first message.
  m[1].control = "\x01MSGID: 2:5020/1 00000002\x01REPLY: 2:5020/1 00000001";
  m[1].text = "two\r";
  m[2].subject = "Third";
  m[2].control = "\x01MSGID: 2:5020/1 00000003";
  m[2].text = "three\r";
  return m;
}

// Index records take 12 bytes, frame offset first, and n counts from 1: message 3 is read at byte
// 24.
uint32_t frame_of(const AreaSnapshot& s, uint32_t n) { return get32(s.sqi, (n - 1) * 12); }
