// The DOS date of Squish message headers: one 32-bit value holding the date
// word in its low 16 bits (day in bits 0..4, month in 5..8, years since 1980
// in 9..15) and the time word in its high 16 bits (seconds / 2 in bits
// 0..4, minutes in 5..10, hours in 11..15).
#ifndef KESTRAN_TOOLS_DOS_DATE_H
#define KESTRAN_TOOLS_DOS_DATE_H

#include <cstdint>
#include <string>

// A calendar date and time of day; `year` 1980..2107, `second` even.
struct DosDateTime {
  unsigned year = 1980, month = 1, day = 1;
  unsigned hour = 0, minute = 0, second = 0;
};

// The DOS date of `t`, whose fields must be in range (odd seconds are
// rounded down). Never fails.
constexpr uint32_t dos_date_pack(const DosDateTime& t) {
  uint32_t date_word = uint32_t(((t.year - 1980) << 9) | (t.month << 5) | t.day);
  uint32_t time_word = uint32_t((t.hour << 11) | (t.minute << 5) | (t.second / 2));
  return date_word | time_word << 16;
}

// The fields of a DOS date, as stored: no range is checked. Never fails.
DosDateTime dos_date_unpack(uint32_t date);

// The DOS date `secs` seconds after 1 Jan 1980 00:00:00 (proleptic
// Gregorian calendar, no leap seconds). Never fails.
uint32_t dos_date_from_seconds(uint64_t secs);

// True when `t` is a real date and time a DOS date can hold: years
// 1980..2107, the month's days (29 Feb in leap years only), even seconds.
bool dos_date_valid(const DosDateTime& t);

// The header's date text "DD Mon YY  HH:MM:SS" for a DOS date; a month
// outside 1..12 shows as "???". Never fails.
std::string dos_date_text(uint32_t date);

#endif
