// Reading the links of a whole area back, for end-to-end checks.
#ifndef KESTRAN_TESTS_E2E_AREA_STATE_H
#define KESTRAN_TESTS_E2E_AREA_STATE_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"

// The link fields of one message as stored.
struct StoredLinks {
  uint32_t uid = 0;
  uint32_t attr = 0;
  uint32_t replyto = 0;
  std::array<uint32_t, kReplySlots> replies{};
  bool operator==(const StoredLinks&) const = default;
};

// Prints "uid=U attr=A replyto=R replies=a,b,..." in test failure messages.
void PrintTo(const StoredLinks& s, std::ostream* os);

// Reads every message's links through the message-base layer; empty on failure.
std::vector<StoredLinks> read_links(const std::string& area);
// Returns "" when the two data files differ only inside link bytes 174..217 of headers (174..213 where
// `before_sqd` has attribute 0x00020000, whose bytes 214..217 are the own id), else the first other difference.
std::string diff_outside_links(const std::string& before_sqd, const std::string& after_sqd,
                               const std::string& sqi);
// The four progress lines of a completed single-area pass, as printed.
std::string pass_output(const std::string& area, const char* phase, int updated, int count);
// The warning after a scan in which `unreadable` of the area's `count` messages could not be opened.
std::string unreadable_warning(const std::string& area, unsigned unreadable, unsigned count);
// `out` without its closing summary line "\nN (R/s) linked U updated.\n", whose rate depends on the clock.
std::string without_summary(const std::string& out);
// `out` without its closing summary "\nN (R/s) linked U updated.\n" (missing when the run took under a second), whose N and U are checked against `messages` and `updated`.
std::string without_summary(const std::string& out, int messages, int updated);

#endif
