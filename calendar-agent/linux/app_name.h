// The host application's name as the access question shows it: the host's client passes it
// in CALENDAR_AGENT_APP_NAME, beside the request rather than in it, so that the request
// stays what every store and platform reads.
#pragma once

#include <cstddef>
#include <string>

namespace calendar_linux {

inline constexpr const char* appNameVariable = "CALENDAR_AGENT_APP_NAME";
inline constexpr const char* defaultAppName = "the companion application";
inline constexpr std::size_t maxAppNameCharacters = 64;

// The name to show for a variable's value (null when unset): one line of printable text,
// blanks collapsed, at most maxAppNameCharacters characters (never split inside one) and an
// ellipsis when cut. Text that is not UTF-8, or holds nothing printable, gives the default.
std::string shownAppName(const char* value);

}  // namespace calendar_linux
