// What the compositor tells every client of the session: the keyboard's repeat delay and
// rate (wl_keyboard.repeat_info) and the outputs' layout (wl_output, with
// zxdg_output_manager_v1 for positions in the compositor's logical space). The connection
// only listens: it creates no surface and so receives no input of its own.
#pragma once

#include <optional>
#include <vector>

#include "evdev_keys.h"
#include "input.h"

struct wl_display;

namespace activity_sensor {

struct WaylandSettings;

// A connection to the compositor named by WAYLAND_DISPLAY, with the first answers read;
// null when there is none.
WaylandSettings* connectWaylandSettings();
void disconnectWaylandSettings(WaylandSettings* settings);

// The descriptor to wait on; -1 once the compositor has gone.
int waylandDescriptor(const WaylandSettings* settings);
// Reads what the compositor sent. False when it has gone.
bool readWaylandSettings(WaylandSettings* settings);
// Sends what is queued before the caller waits.
void flushWaylandSettings(WaylandSettings* settings);

// Nothing until the compositor has told it.
std::optional<RepeatInfo> waylandRepeatInfo(const WaylandSettings* settings);
// True once, after each change of the repeat controls.
bool takeRepeatInfoChange(WaylandSettings* settings);
// The outputs that have told their size; empty when none has.
std::vector<Rect> waylandOutputs(const WaylandSettings* settings);

}  // namespace activity_sensor
