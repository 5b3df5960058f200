#include "raw_input_reports.h"

namespace activity_sensor {
namespace {

// Windows's values, from the Raw Input documentation.
constexpr std::uint16_t kMoveAbsolute = 0x0001;
constexpr std::uint16_t kWheel = 0x0400;
constexpr std::uint16_t kHorizontalWheel = 0x0800;
constexpr std::uint16_t kKeyBreak = 0x0001;

struct ButtonFlag {
  std::uint16_t down;
  std::uint16_t up;
  std::uint32_t button;  // the X-style number
};

// Left, right, middle, and the two side buttons (X's 8 and 9).
constexpr ButtonFlag kButtonFlags[] = {
    {0x0001, 0x0002, 1}, {0x0004, 0x0008, 3}, {0x0010, 0x0020, 2},
    {0x0040, 0x0080, 8}, {0x0100, 0x0200, 9},
};

constexpr std::uint32_t kWheelUp = 4;
constexpr std::uint32_t kWheelDown = 5;
constexpr std::uint32_t kWheelLeft = 6;
constexpr std::uint32_t kWheelRight = 7;

void push(RawSteps& out, RawStep step) {
  if (out.size < out.steps.size()) out.steps[out.size++] = step;
}

// Whole notches of the remainder, as presses of `positive` or `negative`; what is left of a
// notch stays for the next report. A turn the other way drops the part turned before.
void pushNotches(int delta, int& remainder, std::uint32_t positive, std::uint32_t negative,
                 RawSteps& out) {
  if ((delta > 0 && remainder < 0) || (delta < 0 && remainder > 0)) remainder = 0;
  remainder += delta;
  while (remainder >= kWheelNotch) {
    push(out, {RawKind::buttonPress, positive, false});
    remainder -= kWheelNotch;
  }
  while (remainder <= -kWheelNotch) {
    push(out, {RawKind::buttonPress, negative, false});
    remainder += kWheelNotch;
  }
}

bool isModifier(std::uint16_t key) {
  switch (key) {
    case 0x10:  // VK_SHIFT
    case 0x11:  // VK_CONTROL
    case 0x12:  // VK_MENU (Alt)
    case 0x14:  // VK_CAPITAL
    case 0x5B:  // VK_LWIN
    case 0x5C:  // VK_RWIN
    case 0x90:  // VK_NUMLOCK
    case 0xA0:  // VK_LSHIFT
    case 0xA1:  // VK_RSHIFT
    case 0xA2:  // VK_LCONTROL
    case 0xA3:  // VK_RCONTROL
    case 0xA4:  // VK_LMENU
    case 0xA5:  // VK_RMENU (AltGr comes as it and a left Control)
      return true;
    default:
      return false;
  }
}

}  // namespace

void stepsForMouseReport(const MouseReport& report, MouseReportState& state, RawSteps& out) {
  out.size = 0;
  bool moved;
  if ((report.flags & kMoveAbsolute) != 0) {
    // Tablets and remote sessions give positions; only a new one is a movement.
    moved = !state.hasAbsolutePosition || report.lastX != state.absoluteX ||
            report.lastY != state.absoluteY;
    state.hasAbsolutePosition = true;
    state.absoluteX = report.lastX;
    state.absoluteY = report.lastY;
  } else {
    moved = report.lastX != 0 || report.lastY != 0;
  }
  if (moved) push(out, {RawKind::motion, 0, true});
  for (const ButtonFlag& flag : kButtonFlags) {
    if ((report.buttonFlags & flag.down) != 0) push(out, {RawKind::buttonPress, flag.button, false});
    if ((report.buttonFlags & flag.up) != 0) push(out, {RawKind::buttonRelease, flag.button, false});
  }
  // A wheel turned away from the user is positive, as is a wheel tilted to the right.
  if ((report.buttonFlags & kWheel) != 0) {
    pushNotches(report.buttonData, state.verticalRemainder, kWheelUp, kWheelDown, out);
  }
  if ((report.buttonFlags & kHorizontalWheel) != 0) {
    pushNotches(report.buttonData, state.horizontalRemainder, kWheelRight, kWheelLeft, out);
  }
}

bool isKeyPressReport(const KeyboardReport& report) {
  if ((report.flags & kKeyBreak) != 0) return false;
  if (report.virtualKey == 0xFF) return false;
  return !isModifier(report.virtualKey);
}

}  // namespace activity_sensor
