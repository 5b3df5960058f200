// The Windows Raw Input reports, through the report tables and the raw event bookkeeping, to
// the events the sensor classifies.
#include "raw_input_reports.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input.h"
#include "raw_input.h"
#include "tap_driver.h"

namespace activity_sensor {
namespace {

// RI_MOUSE_* and usFlags values as Windows sends them.
constexpr std::uint16_t kLeftDown = 0x0001, kLeftUp = 0x0002, kRightDown = 0x0004,
                        kRightUp = 0x0008, kMiddleDown = 0x0010, kMiddleUp = 0x0020,
                        kSideDown = 0x0040, kSideUp = 0x0080, kWheel = 0x0400,
                        kHorizontalWheel = 0x0800, kAbsolute = 0x0001;

// Each delivered event as text: its type number, and a scroll's deltas.
std::vector<std::string> play(const std::vector<MouseReport>& reports) {
  RawInputState raw;
  raw.mask = eventMask({10, 5, 6, 7, 22, 27});
  MouseReportState state;
  RawSteps steps;
  std::vector<std::string> delivered;
  for (const MouseReport& report : reports) {
    stepsForMouseReport(report, state, steps);
    for (std::size_t i = 0; i < steps.size; ++i) {
      const RawStep& step = steps.steps[i];
      const auto event = translateRawEvent(raw, step.kind, step.detail, step.pointerMoved);
      if (!event) continue;
      std::string text = std::to_string(event->type);
      if (event->type == kEventScrollWheel)
        text += " " + std::to_string(event->verticalDelta) + "," +
                std::to_string(event->horizontalDelta);
      delivered.push_back(text);
    }
  }
  return delivered;
}

MouseReport move(int dx, int dy, std::uint16_t buttons = 0) {
  return MouseReport{0, buttons, 0, dx, dy};
}

MouseReport wheel(std::uint16_t axis, int delta) {
  return MouseReport{0, axis, static_cast<std::int16_t>(delta), 0, 0};
}

TEST(RawInputReports, MotionTypeFollowsTheButtonsOfEarlierReports) {
  struct Case {
    const char* name;
    std::vector<MouseReport> reports;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"plain motion", {move(3, 0)}, {"5"}},
      {"left held", {move(0, 0, kLeftDown), move(1, 1), move(0, 0, kLeftUp), move(1, 0)},
       {"6", "5"}},
      {"right held", {move(0, 0, kRightDown), move(2, 0), move(0, 0, kRightUp)}, {"7"}},
      {"middle and side buttons are other buttons",
       {move(0, 0, kMiddleDown), move(1, 0), move(0, 0, kMiddleUp | kSideDown), move(1, 0),
        move(0, 0, kSideUp), move(1, 0)},
       {"27", "27", "5"}},
      // The motion of a report comes before its buttons: a press at the end of a movement.
      {"press in the same report as the motion", {move(4, 4, kLeftDown), move(1, 0)}, {"5", "6"}},
      {"release in the same report", {move(0, 0, kLeftDown), move(4, 4, kLeftUp)}, {"6"}},
      {"no motion, no record", {move(0, 0), move(0, 0, kLeftDown | kLeftUp)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(play(c.reports), c.expected);
  }
}

TEST(RawInputReports, WheelNotchesAreScrollStepsAndFractionsAddUp) {
  // Away from the user and to the right are positive, as Windows counts them.
  EXPECT_EQ(play({wheel(kWheel, 120), wheel(kWheel, -120)}),
            (std::vector<std::string>{"22 1,0", "22 -1,0"}));
  EXPECT_EQ(play({wheel(kHorizontalWheel, 120), wheel(kHorizontalWheel, -120)}),
            (std::vector<std::string>{"22 0,-1", "22 0,1"}));
  // Two notches in one report, as a fast turn gives them.
  EXPECT_EQ(play({wheel(kWheel, 240)}), (std::vector<std::string>{"22 1,0", "22 1,0"}));
  // A high-resolution wheel: a notch once its parts add up to one, the rest kept.
  EXPECT_EQ(play({wheel(kWheel, 40), wheel(kWheel, 40), wheel(kWheel, 40), wheel(kWheel, 100)}),
            (std::vector<std::string>{"22 1,0"}));
  // A turn back drops what was turned the other way; the axes keep their own parts.
  EXPECT_EQ(play({wheel(kWheel, 100), wheel(kWheel, -100), wheel(kWheel, -20)}),
            (std::vector<std::string>{"22 -1,0"}));
  EXPECT_EQ(play({wheel(kWheel, 60), wheel(kHorizontalWheel, 60), wheel(kWheel, 60)}),
            (std::vector<std::string>{"22 1,0"}));
  // The largest delta a report holds gives all of its notches.
  EXPECT_EQ(play({wheel(kWheel, -32768)}).size(), 273u);
}

TEST(RawInputReports, AnAbsolutePointerMovesOnlyWhenItsPositionChanges) {
  EXPECT_EQ(play({MouseReport{kAbsolute, 0, 0, 1000, 2000}, MouseReport{kAbsolute, 0, 0, 1000, 2000},
                  MouseReport{kAbsolute, kLeftDown, 0, 1000, 2000},
                  MouseReport{kAbsolute, 0, 0, 1200, 2000}}),
            (std::vector<std::string>{"5", "6"}));
}

TEST(RawInputReports, KeyPressesLeaveOutReleasesModifiersAndFillers) {
  struct Case {
    KeyboardReport report;
    bool press;
  };
  const Case cases[] = {
      {{0, 'A'}, true},      {{1, 'A'}, false},    {{0, 0x0D}, true},   // Enter
      {{2, 0x2E}, true},                                                // Delete (E0 prefix)
      {{0, 0x10}, false},    {{0, 0x11}, false},   {{0, 0x12}, false},  // Shift, Control, Alt
      {{0, 0xA0}, false},    {{0, 0xA5}, false},   {{0, 0x5B}, false},  // LShift, RMenu, Win
      {{0, 0x14}, false},    {{0, 0x90}, false},                        // Caps Lock, Num Lock
      {{0, 0xFF}, false},                                               // driver filler
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isKeyPressReport(c.report), c.press)
        << "flags " << c.report.flags << " key " << c.report.virtualKey;
  }
}

}  // namespace
}  // namespace activity_sensor
