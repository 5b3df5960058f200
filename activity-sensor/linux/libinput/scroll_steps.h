// How each libinput scroll source maps to the tap's scroll deltas (the classification then
// gives 0.125 of intensity per step). libinput counts down and right as positive; the deltas
// count up and left as positive, as wheel buttons 4 and 6 do on X11.
//
// | source                     | libinput unit                 | one step          |
// |----------------------------|-------------------------------|-------------------|
// | wheel click                | 120 (v120)                    | one click         |
// | high-resolution wheel      | v120, 120 per click           | 120; a part of a  |
// |                            |                               | click is one step |
// | two fingers, continuous    | scroll units (about a pixel)  | 10 units          |
//
// Each event gives at least one step on an axis that moved; an event that only ends a
// finger scroll (both axes 0) gives none.
#pragma once

#include <cstdint>

namespace activity_sensor {

enum class ScrollSource { wheel, finger, continuous };

struct ScrollSteps {
  std::int64_t vertical = 0;
  std::int64_t horizontal = 0;
};

inline constexpr double kWheelUnitsPerStep = 120;
inline constexpr double kFingerUnitsPerStep = 10;

// `vertical` and `horizontal` in libinput's unit for the source (v120 for wheels). Nothing
// when neither axis moved.
bool scrollStepsFor(ScrollSource source, double vertical, double horizontal, ScrollSteps* steps);

}  // namespace activity_sensor
