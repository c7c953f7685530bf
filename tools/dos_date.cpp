#include "dos_date.h"

#include <cstring>

namespace {

// Writes `v` (below 100) as two digits at `p`.
void put_two_digits(char* p, unsigned v) {
  p[0] = char('0' + v / 10);
  p[1] = char('0' + v % 10);
}

// Days from 1 Jan 1970 to 1 Jan 1980.
constexpr int64_t kDaysTo1980 = 3652;
constexpr uint64_t kSecondsPerDay = 86400;

}  // namespace

DosDateTime dos_date_unpack(uint32_t date) {
  DosDateTime t;
  t.day = date & 0x1F;
  t.month = (date >> 5) & 0x0F;
  t.year = 1980 + ((date >> 9) & 0x7F);
  t.second = ((date >> 16) & 0x1F) * 2;
  t.minute = (date >> 21) & 0x3F;
  t.hour = (date >> 27) & 0x1F;
  return t;
}

uint32_t dos_date_from_seconds(uint64_t secs) {
  // Civil date from days since 1970-01-01, shifted to an era that starts on 1 Mar 0000.
  int64_t z = int64_t(secs / kSecondsPerDay) + kDaysTo1980 + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  DosDateTime t;
  t.day = unsigned(doy - (153 * mp + 2) / 5 + 1);
  t.month = unsigned(mp < 10 ? mp + 3 : mp - 9);
  t.year = unsigned(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  unsigned s = unsigned(secs % kSecondsPerDay);
  t.hour = s / 3600;
  t.minute = s / 60 % 60;
  t.second = s % 60;
  return dos_date_pack(t);
}

bool dos_date_valid(const DosDateTime& t) {
  static const unsigned kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
  return t.year >= 1980 && t.year <= 2107 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= kDays[t.month - 1] && !(t.month == 2 && t.day == 29 && !leap) && t.hour <= 23 &&
         t.minute <= 59 && t.second <= 59 && t.second % 2 == 0;
}

std::string dos_date_text(uint32_t date) {
  static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  DosDateTime t = dos_date_unpack(date);
  const char* mon = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
  // Every field is below 100, so each takes exactly two digits; written by
  // hand because the thread view formats a date for each of a million lines.
  char buf[] = "DD Mon YY  HH:MM:SS";
  put_two_digits(buf, t.day);
  std::memcpy(buf + 3, mon, 3);
  put_two_digits(buf + 7, t.year % 100);
  put_two_digits(buf + 11, t.hour);
  put_two_digits(buf + 14, t.minute);
  put_two_digits(buf + 17, t.second);
  return std::string(buf, sizeof buf - 1);
}
