// Where the local store keeps its data, after the XDG base directory rules.
#pragma once

#include <string>

namespace calendar_linux {

// $XDG_DATA_HOME/calendars, default ~/.local/share/calendars.
std::string calendarsRoot();
// $XDG_STATE_HOME/calendar-agent, default ~/.local/state/calendar-agent.
std::string agentStateDirectory();
std::string accessDecisionPath();
// $XDG_CACHE_HOME/calendar-agent, default ~/.cache/calendar-agent.
std::string agentCacheDirectory();

// Creates the directory and its missing parents with mode 0700; false on failure, with
// errno set.
bool makeDirectories(const std::string& path);

}  // namespace calendar_linux
