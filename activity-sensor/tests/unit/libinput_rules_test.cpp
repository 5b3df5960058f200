// The libinput backend's tables: which evdev keys are key-downs and repeat, how scroll
// sources become steps, the rough cursor kept on the monitors, and how long input gathers
// between reads.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "batch_pace.h"
#include "evdev_keys.h"
#include "key_repeat.h"
#include "pointer_position.h"
#include "scroll_steps.h"

namespace activity_sensor {
namespace {

TEST(EvdevKeys, ModifiersAloneAreNoKeyDownAndOtherKeysRepeatAtTheAnnouncedRate) {
  const KeyboardSettings settings = evdevKeyboardSettings(RepeatInfo{20, 300});
  KeyRepeatState state;
  for (const int modifier : {KEY_LEFTSHIFT, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT, KEY_LEFTMETA,
                             KEY_CAPSLOCK, KEY_NUMLOCK}) {
    EXPECT_FALSE(keyPressed(state, settings, modifier, 0)) << modifier;
    EXPECT_FALSE(nextRepeatAt(state)) << modifier;
  }
  EXPECT_TRUE(keyPressed(state, settings, KEY_A, 1000));
  EXPECT_EQ(nextRepeatAt(state), 1300);
  EXPECT_TRUE(takeDueRepeat(state, settings, 1300));
  EXPECT_EQ(nextRepeatAt(state), 1350);
  // Keys beyond the repeat table still count; they only do not repeat.
  EXPECT_TRUE(keyPressed(state, settings, KEY_BRIGHTNESS_MENU, 2000));
}

TEST(EvdevKeys, RateZeroSwitchesRepeatOff) {
  const KeyboardSettings settings = evdevKeyboardSettings(RepeatInfo{0, 600});
  KeyRepeatState state;
  EXPECT_TRUE(keyPressed(state, settings, KEY_A, 0));
  EXPECT_FALSE(nextRepeatAt(state));
}

TEST(EvdevKeys, DefaultsAreXkbs) {
  const KeyboardSettings settings = evdevKeyboardSettings(RepeatInfo{});
  EXPECT_TRUE(settings.repeatEnabled);
  EXPECT_EQ(settings.repeatDelayMs, 660);
  EXPECT_EQ(settings.repeatIntervalMs, 40);
}

struct ScrollCase {
  ScrollSource source;
  double vertical;
  double horizontal;
  bool gives;
  std::int64_t expectedVertical;
  std::int64_t expectedHorizontal;
};

TEST(ScrollSteps, EachSourceMapsByItsTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const ScrollCase cases[] = {
      {ScrollSource::wheel, 120, 0, true, -1, 0},  // one click down
      {ScrollSource::wheel, -120, 0, true, 1, 0},  // one click up
      {ScrollSource::wheel, -360, 0, true, 3, 0},  // three clicks in one event
      {ScrollSource::wheel, 30, 0, true, -1, 0},   // a part of a click
      {ScrollSource::wheel, 0, 240, true, 0, -2},  // right
      {ScrollSource::wheel, 0, -120, true, 0, 1},  // left
      {ScrollSource::wheel, 0, 0, false, 0, 0},
      {ScrollSource::finger, 25, -4, true, -3, 1},
      {ScrollSource::finger, 0.5, 0, true, -1, 0},
      {ScrollSource::finger, 0, 0, false, 0, 0},  // the end of a finger scroll
      {ScrollSource::continuous, -100, 0, true, 10, 0},
      {ScrollSource::finger, inf, 0, false, 0, 0},
      {ScrollSource::finger, 1e300, 0, true, -1'000'000'000'000'000, 0},
  };
  for (const ScrollCase& c : cases) {
    ScrollSteps steps{99, 99};
    EXPECT_EQ(scrollStepsFor(c.source, c.vertical, c.horizontal, &steps), c.gives)
        << c.vertical << "," << c.horizontal;
    if (!c.gives) continue;
    EXPECT_EQ(steps.vertical, c.expectedVertical) << c.vertical;
    EXPECT_EQ(steps.horizontal, c.expectedHorizontal) << c.horizontal;
  }
}

// Left of the main one and lower down, with a gap below the left monitor.
const std::vector<Rect> kTwoMonitors{{{-1280, 200}, 1280, 1024}, {{0, 0}, 1920, 1080}};

void expectPoint(Point actual, double x, double y) {
  EXPECT_DOUBLE_EQ(actual.x, x);
  EXPECT_DOUBLE_EQ(actual.y, y);
}

TEST(PointerPosition, StaysOnTheMonitorsNotInTheirBoundingBox) {
  expectPoint(clampToMonitors({100, 100}, kTwoMonitors), 100, 100);
  expectPoint(clampToMonitors({5000, -40}, kTwoMonitors), 1919, 0);
  expectPoint(clampToMonitors({-3000, 5000}, kTwoMonitors), -1280, 1223);
  // Below the main monitor and right of the left one's bottom: the nearest monitor edge.
  expectPoint(clampToMonitors({600, 1150}, kTwoMonitors), 600, 1079);
  // Above the left monitor, where only the main one's top row is beside it.
  expectPoint(clampToMonitors({-10, 50}, kTwoMonitors), 0, 50);
  expectPoint(clampToMonitors({std::nan(""), 10}, kTwoMonitors), 0, 0);
  expectPoint(clampToMonitors({7, 8}, {}), 7, 8);
}

TEST(PointerPosition, IntegratesDeltasAndCrossesBetweenMonitors) {
  Point cursor = startingPoint(kTwoMonitors);
  expectPoint(cursor, 320, 612);
  cursor = movedBy(cursor, -1000, 0, kTwoMonitors);
  expectPoint(cursor, -680, 612);
  cursor = movedBy(cursor, -1000, 0, kTwoMonitors);
  expectPoint(cursor, -1280, 612);
  cursor = movedBy(cursor, 10000, 10000, kTwoMonitors);
  expectPoint(cursor, 1919, 1079);
  cursor = movedBy(cursor, std::numeric_limits<double>::infinity(), -79, kTwoMonitors);
  expectPoint(cursor, 1919, 1000);
}

TEST(PointerPosition, AbsoluteDevicesSpanTheMonitors) {
  expectPoint(absolutePoint(0, 0, kTwoMonitors), -1280, 200);
  expectPoint(absolutePoint(0.5, 0.5, kTwoMonitors), 320, 612);
  expectPoint(absolutePoint(1, 1, kTwoMonitors), 1919, 1079);
  expectPoint(absolutePoint(2, -1, kTwoMonitors), 1919, 0);
}

TEST(BatchPace, AUsbEndpointsIntervalGivesItsReportRate) {
  const std::vector<std::pair<const char*, std::optional<double>>> cases{
      {"125us", 8000},      {"250us", 4000},        {"1ms", 1000},          {"8ms\n", 125},
      {"10ms", 100},        {"0ms", std::nullopt},  {"", std::nullopt},     {"ms", std::nullopt},
      {"1s", std::nullopt}, {"-1ms", std::nullopt}, {"1 ms", std::nullopt}, {"1msx", std::nullopt},
  };
  for (const auto& [interval, rate] : cases) {
    EXPECT_EQ(reportsPerSecondOfInterval(interval), rate) << '"' << interval << '"';
  }
}

TEST(BatchPace, ADeviceReportsAtItsFastestInEndpointOrAtTheBusesCeiling) {
  const std::vector<std::pair<DeviceLink, double>> cases{
      {{false, {}}, kNonUsbReportsPerSecond},
      {{false, {"125us"}}, kNonUsbReportsPerSecond},
      {{true, {"1ms"}}, 1000},
      {{true, {"8ms", "125us"}}, 8000},
      {{true, {}}, kFastestReportsPerSecond},
      {{true, {"1ms", "0ms"}}, kFastestReportsPerSecond},
  };
  for (const auto& [link, rate] : cases) {
    EXPECT_EQ(reportsPerSecondOf(link), rate)
        << link.onUsb << ' ' << (link.inIntervals.empty() ? "-" : link.inIntervals[0]);
  }
}

TEST(BatchPace, WaitsSoThatTheFastestPointerFillsThreeQuartersOfItsQueue) {
  const std::vector<std::pair<std::vector<double>, double>> cases{
      {{}, kLongBatchMs}, {{125}, kLongBatchMs},    {{1000, 125}, kLongBatchMs},
      {{2000}, 16},       {{1000, 4000}, 8},        {{8000, 1000}, 4},
      {{6000}, 32 / 6.0}, {{16000}, kShortBatchMs},
  };
  for (const auto& [rates, waitMs] : cases) {
    EXPECT_DOUBLE_EQ(batchMsFor(rates), waitMs) << rates.size();
  }
}

TEST(BatchPace, TheWaitFollowsThePointersOpenAndAnOverflowShortensItForGood) {
  BatchPace pace;
  int slowMouse = 0;
  int fastMouse = 0;
  EXPECT_EQ(batchMs(pace), kLongBatchMs);
  notePointerAdded(pace, &slowMouse, 1000);
  EXPECT_EQ(batchMs(pace), kLongBatchMs);
  notePointerAdded(pace, &fastMouse, 8000);
  EXPECT_EQ(batchMs(pace), 4);
  // Added twice (reopened), removed once: gone.
  notePointerAdded(pace, &fastMouse, 8000);
  noteDeviceRemoved(pace, &fastMouse);
  EXPECT_EQ(batchMs(pace), kLongBatchMs);

  const std::vector<double> afterEachOverflow{kShortBatchMs, 2, 1, 0.5, 0, 0};
  for (const double waitMs : afterEachOverflow) {
    noteOverflow(pace);
    EXPECT_EQ(batchMs(pace), waitMs);
  }
  // A slower set of devices afterwards does not lengthen the wait again.
  noteDeviceRemoved(pace, &slowMouse);
  EXPECT_EQ(batchMs(pace), 0);
}

}  // namespace
}  // namespace activity_sensor
