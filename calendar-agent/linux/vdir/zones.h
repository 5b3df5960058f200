// Time zones: the system's zoneinfo by Olson name, zones defined inside an item, UTC, and
// the C library's local zone (TZ, else /etc/localtime) for floating and all-day values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <libical/ical.h>

namespace calendar_linux {

struct TimeFrame {
  enum class Kind { utc, zone, local };
  Kind kind = Kind::local;
  icaltimezone* zone = nullptr;  // for Kind::zone; owned elsewhere
};

// The system zone with this Olson name, loaded once per process; nullptr when unknown.
icaltimezone* systemZone(const std::string& tzid);

// The instant (seconds since the epoch) at which a clock in the frame shows `wall`;
// nothing when the value lies outside the years 1 to 9999.
std::optional<std::int64_t> instantFromWall(std::int64_t wall, const TimeFrame& frame);
// What a clock in the frame shows at `instant`; nothing outside the years 1 to 9999.
std::optional<std::int64_t> wallFromInstant(std::int64_t instant, const TimeFrame& frame);

// The Olson name of the C library's local zone, when it has one (not a POSIX rule string).
std::optional<std::string> localZoneName();

}  // namespace calendar_linux
