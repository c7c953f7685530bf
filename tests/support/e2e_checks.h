// Checks of areas and runs that the end-to-end, layer and memcheck tests
// share: the links of a whole area read back through the real layer, the
// expected output of a run, and byte access to the images of area files.
#ifndef KESTRAN_TESTS_SUPPORT_E2E_CHECKS_H
#define KESTRAN_TESTS_SUPPORT_E2E_CHECKS_H

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "msgbase/msgbase.h"
#include "msgbase/squish_links.h"
#include "support/summary_line.h"

// The link fields of one message as stored.
struct StoredLinks {
  uint32_t uid = 0;
  uint32_t attr = 0;
  uint32_t replyto = 0;
  std::array<uint32_t, kReplySlots> replies{};
  bool operator==(const StoredLinks&) const = default;
};

// Links of a message with unique id `uid`, reply-to `replyto` and the first reply slots `replies`.
StoredLinks links(uint32_t uid, uint32_t replyto, std::vector<uint32_t> replies = {});
// Prints "uid=U attr=A replyto=R replies=a,b,..." in test failure messages.
void PrintTo(const StoredLinks& s, std::ostream* os);

// Reads every message's links through the message-base layer; empty on failure.
std::vector<StoredLinks> read_links(const std::string& area);
// Opens the JAM area at `path` through the layer, read-only (a dry-run open),
// and opens and reads every record: each must be a live message, whose fixed
// header and MSGID and REPLY subfields read, or no message (deleted or an
// empty record). Returns "" and sets *live (when given) to the live records,
// else names the first record or step that failed.
std::string jam_area_fault(const std::string& path, uint32_t* live = nullptr);
// Returns "" when the two data files differ only inside link bytes 174..217 of headers (174..213 where
// `before_sqd` has attribute 0x00020000, whose bytes 214..217 are the own id), else the first other difference.
std::string diff_outside_links(const std::string& before_sqd, const std::string& after_sqd,
                               const std::string& sqi);
// The four progress lines of a completed single-area pass, as printed.
std::string pass_output(const std::string& area, const char* phase, int updated, int count);
// The line of an area without messages, as printed.
std::string empty_line(const std::string& area);
// The warning after a scan in which the messages `numbers` (ascending) of the area's `count` could not be
// read, and the line after it that names the first eight of them.
std::string unreadable_warning(const std::string& area, const std::vector<uint32_t>& numbers, unsigned count);
// `err` without its duplicate-MSGID warnings ("\nWARNING: (PATH) N MSGID dupes:VALUE\n"), which every run
// of an area with repeated MSGIDs prints again.
std::string without_dupes_warnings(const std::string& err);

// The banner that every run prints first on standard output.
inline const std::string kBanner = "KESTRAN v1.00\n\n";
// The MSGID (or REPLY) value " 2:5020/1 NNNNNNNN" of test message n, with its leading blank.
std::string test_msgid(unsigned n);

// Little-endian words in the bytes of a file image.
uint32_t get32(const std::string& s, std::size_t at);
void put32(std::string& s, std::size_t at, uint32_t v);
void put16(std::string& s, std::size_t at, uint16_t v);
// Offset of the first byte where `a` and `b` differ (a size difference counts at the shorter end), or -1
// when they are equal.
long first_difference(const std::string& a, const std::string& b);

#endif
