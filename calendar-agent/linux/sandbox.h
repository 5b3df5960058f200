// Whether the agent runs inside an application sandbox, whose runtime ships no dialog
// program and whose bus and files are what its permissions let through.
#pragma once

#include <optional>
#include <string>

namespace calendar_linux {

// "Flatpak" (/.flatpak-info exists, or FLATPAK_ID is set), "Snap" (SNAP is set), or nothing.
std::optional<std::string> sandboxName();

}  // namespace calendar_linux
