// The recorded access decision: one word in $XDG_STATE_HOME/calendar-agent/calendar-access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calendar_linux {

// The status that a decision file's content stands for (blanks around the word ignored).
std::int64_t statusFromDecision(std::string_view content);
// The status recorded now; not determined when there is no readable decision.
std::int64_t recordedStatus();
// Writes the word atomically, creating the directory when it is missing; the reason when
// that fails.
std::optional<std::string> recordDecision(const std::string& word);

}  // namespace calendar_linux
