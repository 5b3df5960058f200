#include "zones.h"

#include <ctime>

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "civil.h"

namespace calendar_linux {
namespace {

// Years that every conversion path (libical's zones, the C library's tm) handles.
constexpr std::int64_t minimumWall = daysFromCivil(1, 1, 1) * secondsPerDay;
constexpr std::int64_t maximumWall = daysFromCivil(10000, 1, 1) * secondsPerDay - 1;
// A little beyond any real UTC offset, so that the bounds hold on both sides.
constexpr std::int64_t offsetSlack = 2 * secondsPerDay;

bool inRange(std::int64_t wall) { return wall >= minimumWall && wall <= maximumWall; }

icaltimetype icalFromWall(std::int64_t wall) {
  const CivilTime c = civilFromWall(wall);
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(c.date.year);
  t.month = c.date.month;
  t.day = c.date.day;
  t.hour = c.hour;
  t.minute = c.minute;
  t.second = c.second;
  return t;
}

std::int64_t wallFromIcal(const icaltimetype& t) {
  return wallFromCivil(CivilTime{{t.year, t.month, t.day}, t.hour, t.minute, t.second});
}

// libical keeps a table of a zone's changes up to the latest year asked about, but works out
// the changes afresh at every call beyond its own horizon (about 2580): dates in year 9999
// would cost a tenth of a second each. Zone rules repeat with the Gregorian calendar's cycle
// of 400 years, so a later value is converted a whole number of cycles earlier.
constexpr std::int64_t cycleSeconds = 146097 * secondsPerDay;
constexpr std::int64_t foldFrom = daysFromCivil(2500, 1, 1) * secondsPerDay;

std::int64_t convertInZone(std::int64_t seconds, icaltimezone* from, icaltimezone* to) {
  const std::int64_t cycles = seconds < foldFrom ? 0 : (seconds - foldFrom) / cycleSeconds + 1;
  const std::int64_t shift = cycles * cycleSeconds;
  icaltimetype t = icalFromWall(seconds - shift);
  icaltimezone_convert_time(&t, from, to);
  return wallFromIcal(t) + shift;
}

std::optional<std::int64_t> localInstant(std::int64_t wall) {
  const CivilTime c = civilFromWall(wall);
  std::tm tm{};
  tm.tm_year = static_cast<int>(c.date.year - 1900);
  tm.tm_mon = c.date.month - 1;
  tm.tm_mday = c.date.day;
  tm.tm_hour = c.hour;
  tm.tm_min = c.minute;
  tm.tm_sec = c.second;
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // mktime sets it on success; -1 may be a valid result
  const std::time_t t = std::mktime(&tm);
  if (tm.tm_wday < 0) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> localWall(std::int64_t instant) {
  const std::time_t t = static_cast<std::time_t>(instant);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  return wallFromCivil(CivilTime{{tm.tm_year + std::int64_t{1900}, tm.tm_mon + 1, tm.tm_mday},
                                 tm.tm_hour,
                                 tm.tm_min,
                                 tm.tm_sec});
}

bool isPlainZoneName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find("..") != std::string_view::npos)
    return false;
  for (const char c : name) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '/' || c == '_' || c == '-' || c == '+';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> nameAfterZoneinfo(std::string_view path) {
  constexpr std::string_view marker = "/zoneinfo/";
  const auto at = path.rfind(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string name(path.substr(at + marker.size()));
  if (name.rfind("posix/", 0) == 0) name.erase(0, 6);
  if (!isPlainZoneName(name)) return std::nullopt;
  return name;
}

bool zoneinfoFileExists(const std::string& name) {
  struct stat st {};
  return stat(("/usr/share/zoneinfo/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

icaltimezone* systemZone(const std::string& tzid) {
  static std::unordered_map<std::string, icaltimezone*> cache;
  if (const auto it = cache.find(tzid); it != cache.end()) return it->second;
  icaltimezone* zone = nullptr;
  std::string_view name = tzid;
  // Names written by libical-based programs carry this prefix before the Olson name.
  for (const std::string_view prefix :
       {std::string_view("/freeassociation.sourceforge.net/Tzfile/"),
        std::string_view("/freeassociation.sourceforge.net/")}) {
    if (name.substr(0, prefix.size()) == prefix) {
      name.remove_prefix(prefix.size());
      break;
    }
  }
  if (name == "UTC" || name == "Etc/UTC" || name == "GMT" || name == "Z") {
    zone = icaltimezone_get_utc_timezone();
  } else if (isPlainZoneName(name)) {
    zone = icaltimezone_get_builtin_timezone(std::string(name).c_str());
  }
  if (cache.size() < 1000) cache.emplace(tzid, zone);
  return zone;
}

std::optional<std::int64_t> instantFromWall(std::int64_t wall, const TimeFrame& frame) {
  if (!inRange(wall)) return std::nullopt;
  switch (frame.kind) {
    case TimeFrame::Kind::utc:
      return wall;
    case TimeFrame::Kind::local:
      return localInstant(wall);
    case TimeFrame::Kind::zone:
      return convertInZone(wall, frame.zone, icaltimezone_get_utc_timezone());
  }
  return std::nullopt;
}

std::optional<std::int64_t> wallFromInstant(std::int64_t instant, const TimeFrame& frame) {
  if (instant < minimumWall + offsetSlack || instant > maximumWall - offsetSlack)
    return std::nullopt;
  switch (frame.kind) {
    case TimeFrame::Kind::utc:
      return instant;
    case TimeFrame::Kind::local:
      return localWall(instant);
    case TimeFrame::Kind::zone:
      return convertInZone(instant, icaltimezone_get_utc_timezone(), frame.zone);
  }
  return std::nullopt;
}

std::optional<std::string> localZoneName() {
  if (const char* tz = std::getenv("TZ")) {
    std::string_view value = tz;
    if (value.empty()) return std::string("UTC");  // the C library's reading of TZ=""
    if (value.front() == ':') value.remove_prefix(1);
    if (!value.empty() && value.front() == '/') return nameAfterZoneinfo(value);
    if (isPlainZoneName(value) && zoneinfoFileExists(std::string(value))) return std::string(value);
    return std::nullopt;  // a POSIX rule string
  }
  char target[4096];
  const ssize_t length = readlink("/etc/localtime", target, sizeof target - 1);
  if (length > 0) return nameAfterZoneinfo(std::string_view(target, static_cast<size_t>(length)));
  std::ifstream file("/etc/timezone");
  std::string name;
  if (std::getline(file, name) && isPlainZoneName(name) && zoneinfoFileExists(name)) return name;
  return std::nullopt;
}

}  // namespace calendar_linux
