// Whether the host's windows are X11 windows the module can move, or native Wayland surfaces,
// which no Wayland client can move for another: the facts of the host's session and command
// line, read in the host's own process.
#pragma once

#include <node_api.h>

#include <optional>
#include <string>
#include <vector>

namespace drag_addon::x11 {

struct HostSession {
  std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
  std::optional<std::string> display;         // DISPLAY
  std::optional<std::string> ozoneHint;       // ELECTRON_OZONE_PLATFORM_HINT
  std::vector<std::string> arguments;         // the process's command line
  std::optional<int> electronMajor;           // process.versions.electron, when Electron
};

// On a Wayland session a Chromium host draws on Wayland when its command line or the hint
// asks for it (--ozone-platform=wayland, --ozone-platform-hint=auto or =wayland), when there
// is no X server to fall back on, and, from Electron 38 on, by default; --ozone-platform=x11
// keeps it on XWayland.
bool windowsAreWayland(const HostSession& session);

// The facts of this process; `env` reads process.versions.electron.
HostSession currentHostSession(napi_env env);

}  // namespace drag_addon::x11
