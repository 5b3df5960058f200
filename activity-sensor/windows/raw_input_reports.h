// What the sensor reads of a Raw Input report, as plain numbers, and the raw events it makes
// of one: kept apart from the Windows calls so that the tables are tested on every system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "raw_input.h"

namespace activity_sensor {

// RAWMOUSE's fields that the sensor reads.
struct MouseReport {
  std::uint16_t flags = 0;        // usFlags: MOUSE_MOVE_ABSOLUTE and the like
  std::uint16_t buttonFlags = 0;  // usButtonFlags: RI_MOUSE_*
  std::int16_t buttonData = 0;    // usButtonData: the wheel's delta
  std::int32_t lastX = 0;
  std::int32_t lastY = 0;
};

// RAWKEYBOARD's fields that the sensor reads.
struct KeyboardReport {
  std::uint16_t flags = 0;  // RI_KEY_BREAK for a release
  std::uint16_t virtualKey = 0;
};

// What carries over from one mouse report to the next: the parts of a wheel notch turned so
// far (high-resolution wheels report fractions of one), and an absolute pointer's position.
struct MouseReportState {
  int verticalRemainder = 0;
  int horizontalRemainder = 0;
  bool hasAbsolutePosition = false;
  std::int32_t absoluteX = 0;
  std::int32_t absoluteY = 0;
};

struct RawStep {
  RawKind kind = RawKind::motion;
  std::uint32_t detail = 0;  // the X-style button number of a button event
  bool pointerMoved = false;
};

// The raw events of one mouse report in order: the motion, then the button changes, then one
// wheel button press per whole notch (as X11 gives a click per notch). Five buttons of two
// transitions, a motion and at most 273 notches of a 16-bit delta fit.
struct RawSteps {
  std::array<RawStep, 288> steps{};
  std::size_t size = 0;
};

// The delta of one wheel notch.
inline constexpr int kWheelNotch = 120;

void stepsForMouseReport(const MouseReport& report, MouseReportState& state, RawSteps& out);

// A key press for a key that is not a modifier and not the keyboard driver's filler (255);
// nothing for a release. Held keys repeat as the keyboard delivers them.
bool isKeyPressReport(const KeyboardReport& report);

}  // namespace activity_sensor
