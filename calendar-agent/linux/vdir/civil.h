// Proleptic Gregorian calendar arithmetic on plain integers, free of time_t limits.
// A "wall" value counts seconds of a clock reading since 1970-01-01 00:00 of that clock,
// whatever zone the clock is in.
#pragma once

#include <cstdint>

namespace calendar_linux {

// Converts between calendar dates, clock readings and plain counts of days or seconds.
// daysFromCivil and civilFromDays undo each other for valid dates, and the wall functions add the
// time of day on top of them. Months must already be 1..12 on the way in; no function keeps state.
struct CivilDate {
  std::int64_t year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
};

struct CivilTime {
  CivilDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

inline constexpr std::int64_t secondsPerDay = 86400;

// Days since 1970-01-01 (H. Hinnant's algorithm).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years are counted from March, so a leap day falls at the year's end and shifts no later month.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01, which itself gives era 4, doe 135080
  // and so 0.
  return era * 146097 + doe - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing; on an era's last day, 146096, they leave
  // 145999 and so year 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return CivilDate{yoe + era * 400 + (m <= 2), m, d};
}

// 0 = Sunday .. 6 = Saturday.
constexpr int weekdayFromDays(std::int64_t z) {
  // Two branches keep the remainder from going negative: day 0 gives 4 (Thursday), day -5 gives 6
  // (Saturday).
  return static_cast<int>(z >= -4 ? (z + 4) % 7 : (z + 5) % 7 + 6);
}

constexpr bool isLeapYear(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

constexpr int daysInMonth(std::int64_t y, int m) {
  constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : lengths[m - 1];
}

// Floor division that rounds towards negative infinity.
constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // Division truncates towards zero, so an inexact quotient of mixed signs is lowered by one.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

constexpr std::int64_t wallFromCivil(const CivilTime& t) {
  return daysFromCivil(t.date.year, t.date.month, t.date.day) * secondsPerDay + t.hour * 3600 +
         t.minute * 60 + t.second;
}

constexpr CivilTime civilFromWall(std::int64_t wall) {
  // Flooring keeps the rest in 0..86399 before 1970 too: wall -1 is day -1 with rest 86399,
  // 1969-12-31 23:59:59.
  const std::int64_t days = floorDiv(wall, secondsPerDay);
  const std::int64_t rest = wall - days * secondsPerDay;
  return CivilTime{civilFromDays(days), static_cast<int>(rest / 3600),
                   static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

}  // namespace calendar_linux
