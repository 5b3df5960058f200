// Helpers shared by the local store tests: instants, iCalendar documents, the local zone.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "civil.h"

namespace calendar_test {

inline double utc(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return static_cast<double>(calendar_linux::wallFromCivil({{y, m, d}, h, mi, s}));
}

inline std::string calendar(const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

inline std::string event(const std::string& lines) {
  return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n";
}

inline void useLocalZone(const char* tz) {
  setenv("TZ", tz, 1);
  tzset();
}

}  // namespace calendar_test
