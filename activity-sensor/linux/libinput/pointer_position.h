// The rough cursor of the libinput backend. No client may ask a Wayland compositor where the
// pointer is, so the backend follows it as the compositor does: it adds libinput's
// accelerated deltas and keeps the point on the monitors, as the real cursor is kept; an
// absolute device (tablet, touchscreen) puts it where it points.
#pragma once

#include <vector>

#include "input.h"

namespace activity_sensor {

// The point of the monitors nearest to `point` (the point itself when it lies on one). A
// monitor spans [x, x + width - 1] and likewise in y. Without monitors the point stays.
Point clampToMonitors(Point point, const std::vector<Rect>& monitors);

// The middle of the bounding box of the monitors, clamped onto them: where the cursor is
// taken to start.
Point startingPoint(const std::vector<Rect>& monitors);

// A relative motion from `from`.
Point movedBy(Point from, double dx, double dy, const std::vector<Rect>& monitors);

// An absolute position as fractions (0 to 1) of the device's area, mapped onto the bounding
// box of the monitors.
Point absolutePoint(double fractionX, double fractionY, const std::vector<Rect>& monitors);

}  // namespace activity_sensor
