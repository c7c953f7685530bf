// The DOS date codec of the area tool: the text a header's date gives, and
// the date of a count of seconds after 1 Jan 1980.
#include <gtest/gtest.h>

#include <cstdint>

#include "../../tools/dos_date.h"

namespace {

TEST(DosDate, DateText) {
  struct Case {
    uint32_t date;
    const char* text;
  };
  const Case cases[] = {
      {0x60005C6E, "14 Mar 26  12:00:00"},
      {0x00000021, "01 Jan 80  00:00:00"},
      {0xBF7DFF9F, "31 Dec 07  23:59:58"},
      {0x0842585D, "29 Feb 24  01:02:04"},
      {0x000001A1, "01 ??? 80  00:00:00"},  // month 13 has no name
      {0xFFFFFFFF, "31 ??? 07  31:63:62"},  // every bit set: each field still two digits
  };
  for (const Case& c : cases) EXPECT_EQ(dos_date_text(c.date), c.text);
}

// The generator's dates: seconds after 1 Jan 1980 through the calendar,
// across leap days, the leap century 2000, the plain century 2100 and the
// last second a DOS date holds.
TEST(DosDate, DateFromSeconds) {
  struct Case {
    uint64_t secs;
    uint32_t date;
  };
  const Case cases[] = {
      {0, 0x00000021},           // 1980-01-01 00:00:00
      {1, 0x00000021},           // an odd second is rounded down
      {636335998, 0xBF7D285D},   // 2000-02-29 23:59:58
      {636336000, 0x00002861},   // 2000-03-01 00:00:00
      {1393635724, 0x0842585D},  // 2024-02-29 01:02:04
      {1451692800, 0x00005C21},  // 2026-01-01 00:00:00
      {3792009600, 0x0000F061},  // 2100-03-01 00:00:00, after a 28-day February
      {4039286398, 0xBF7DFF9F},  // 2107-12-31 23:59:58
  };
  for (const Case& c : cases) EXPECT_EQ(dos_date_from_seconds(c.secs), c.date) << c.secs;
}

}  // namespace
