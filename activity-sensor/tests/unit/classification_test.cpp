#include "classification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "capture.h"
#include "fake_input.h"

namespace activity_sensor {
namespace {

using testing::captureStdout;
using testing::parseRecords;

constexpr double kStart = 1'766'000'000'000.0;

class Classification : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeInput();
    fakeInput().displays = {Rect{{0, 0}, 1920, 1080}};
  }

  // Runs one event through the tap callback at the given time; returns its records.
  std::vector<nlohmann::json> feed(std::uint32_t type, InputEvent event, double atMs) {
    fakeInput().clockMs = atMs;
    const std::string out = captureStdout([&] { callback(nullptr, type, &event, &state); });
    return parseRecords(out);
  }

  std::optional<double> mouseSpeedAt(double atMs, Point location) {
    const auto records = feed(kEventMouseMoved, InputEvent{location}, atMs);
    if (records.empty()) return std::nullopt;
    return records[0]["mouseSpeed"].get<double>();
  }

  static std::set<std::string> keysOf(const nlohmann::json& record) {
    std::set<std::string> keys;
    for (const auto& item : record.items()) keys.insert(item.key());
    return keys;
  }

  ActivityState state;
};

TEST_F(Classification, FirstMouseEventGivesARecordAtTheSpeedFloor) {
  const auto records = feed(kEventMouseMoved, InputEvent{{480, 270}}, kStart);
  ASSERT_EQ(records.size(), 1u);
  const auto& record = records[0];
  EXPECT_EQ(keysOf(record), (std::set<std::string>{"type", "at", "roughCursor", "mouseSpeed"}));
  EXPECT_EQ(record["type"], "mouse");
  EXPECT_EQ(record["at"].get<double>(), kStart);
  EXPECT_EQ(record["mouseSpeed"].get<double>(), 0.05);
  EXPECT_EQ(record["roughCursor"], nlohmann::json::parse(R"({"x":-0.5,"y":-0.5})"));
  EXPECT_EQ(state.lastMouseEmitAt, kStart);
  EXPECT_EQ(state.lastMouseAt, kStart);
  ASSERT_TRUE(state.lastMousePosition);
  EXPECT_EQ(state.lastMousePosition->x, 480);
  EXPECT_EQ(fakeInput().clockReads, 1);
}

TEST_F(Classification, AllFourMouseTypesGiveMouseRecords) {
  double at = kStart;
  for (std::uint32_t type : {kEventMouseMoved, kEventLeftMouseDragged, kEventRightMouseDragged,
                             kEventOtherMouseDragged}) {
    const auto records = feed(type, InputEvent{{1, 1}}, at);
    ASSERT_EQ(records.size(), 1u) << type;
    EXPECT_EQ(records[0]["type"], "mouse");
    at += 80;
  }
}

// Each case follows a first record at kStart, (0, 0).
TEST_F(Classification, ThrottleAndSpeedAfterAFirstRecord) {
  struct Case {
    const char* name;
    double afterMs;
    Point location;
    std::optional<double> speed;  // absent: no record
  };
  const Case cases[] = {
      {"50 ms later: throttled", 50, {100, 0}, std::nullopt},
      {"79.999 ms later: throttled", 79.999, {100, 0}, std::nullopt},
      {"80 ms and 100 points", 80, {100, 0}, 0.3125},
      {"80 ms and 1000 points: ceiling", 80, {600, 800}, 1.5},
      {"80 ms without moving: floor", 80, {0, 0}, 0.05},
      {"10 s and 100 points: floor", 10000, {0, 100}, 0.05},
      {"160 ms and 100 points", 160, {60, 80}, 0.15625},
  };
  for (const Case& c : cases) {
    state = ActivityState{};
    ASSERT_TRUE(mouseSpeedAt(kStart, {0, 0})) << c.name;
    fakeInput().locationReads = 0;
    EXPECT_EQ(mouseSpeedAt(kStart + c.afterMs, c.location), c.speed) << c.name;
    if (!c.speed) {
      // A throttled event leaves no trace and does not even read its location.
      EXPECT_EQ(fakeInput().locationReads, 0) << c.name;
      EXPECT_EQ(state.lastMouseEmitAt, kStart) << c.name;
      EXPECT_EQ(state.lastMouseAt, kStart) << c.name;
      EXPECT_EQ(state.lastMousePosition->x, 0) << c.name;
    }
  }
}

TEST_F(Classification, DroppedEventsDoNotMoveTheStartOfTheNextInterval) {
  ASSERT_TRUE(mouseSpeedAt(kStart, {0, 0}));
  EXPECT_FALSE(mouseSpeedAt(kStart + 40, {50, 0}));
  EXPECT_FALSE(mouseSpeedAt(kStart + 70, {90, 0}));
  // Measured from the record at kStart: 100 points in 80 ms.
  EXPECT_EQ(mouseSpeedAt(kStart + 80, {100, 0}), 0.3125);
}

TEST_F(Classification, TheRecordTimeIsTheTimeOfTheThrottleAndTheSpeed) {
  const double at = kStart + 0.123;
  const auto records = feed(kEventMouseMoved, InputEvent{{1, 1}}, at);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["at"].get<double>(), at);
  EXPECT_EQ(state.lastMouseEmitAt, at);
  EXPECT_EQ(state.lastMouseAt, at);
}

TEST_F(Classification, AClockSetBackStartsANewIntervalInsteadOfSilencingTheMouse) {
  ASSERT_TRUE(mouseSpeedAt(kStart, {0, 0}));
  // One hour back: the next event gives a record, its elapsed time the emit interval.
  EXPECT_EQ(mouseSpeedAt(kStart - 3'600'000, {100, 0}), 0.3125);
  EXPECT_EQ(state.lastMouseEmitAt, kStart - 3'600'000);
  // From there the throttle runs as usual.
  EXPECT_FALSE(mouseSpeedAt(kStart - 3'600'000 + 50, {0, 0}));
  EXPECT_TRUE(mouseSpeedAt(kStart - 3'600'000 + 80, {0, 0}));
}

TEST_F(Classification, ANotANumberClockGivesNoMouseRecord) {
  EXPECT_FALSE(mouseSpeedAt(std::numeric_limits<double>::quiet_NaN(), {0, 0}));
  EXPECT_EQ(state.lastMouseEmitAt, 0);
}

TEST_F(Classification, TheRoughCursorUsesTheUnionOfAllDisplays) {
  fakeInput().displays = {Rect{{-1280, 0}, 1280, 1024}, Rect{{0, 0}, 1920, 1080}};
  const auto records = feed(kEventMouseMoved, InputEvent{{-480, 540}}, kStart);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["roughCursor"], nlohmann::json::parse(R"({"x":-0.5,"y":0})"));
}

TEST_F(Classification, ScrollIntensityAndDirection) {
  struct Case {
    std::int64_t vertical;
    std::int64_t horizontal;
    double intensity;
    const char* direction;
  };
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const Case cases[] = {
      {-3, 0, 0.375, "down"}, {2, -2, 0.5, "up"},      {1, -4, 0.625, "down"}, {0, 0, 0.2, "up"},
      {1, 0, 0.2, "up"},      {0, 2, 0.25, "up"},      {-12, 0, 1.5, "down"},  {0, -1, 0.2, "down"},
      {kMin, 0, 1.5, "down"}, {kMax, kMin, 1.5, "up"}, {0, kMin, 1.5, "down"},
  };
  double at = kStart;
  for (const Case& c : cases) {
    InputEvent event;
    event.verticalDelta = c.vertical;
    event.horizontalDelta = c.horizontal;
    const auto records = feed(kEventScrollWheel, event, at);
    ASSERT_EQ(records.size(), 1u) << c.vertical << "/" << c.horizontal;
    const auto& record = records[0];
    EXPECT_EQ(keysOf(record),
              (std::set<std::string>{"type", "at", "scrollIntensity", "scrollDirection"}));
    EXPECT_EQ(record["type"], "scroll");
    EXPECT_EQ(record["at"].get<double>(), at);
    EXPECT_EQ(record["scrollIntensity"].get<double>(), c.intensity)
        << c.vertical << "/" << c.horizontal;
    EXPECT_EQ(record["scrollDirection"], c.direction) << c.vertical << "/" << c.horizontal;
    at += 1;  // scroll records are not throttled
  }
  EXPECT_TRUE(state.keyTimes.empty());
  EXPECT_FALSE(state.lastMouseAt);
}

TEST_F(Classification, TypingRateCountsTheKeyDownsOfTheLastTwoSeconds) {
  struct Step {
    double atMs;
    double rate;
  };
  // 0 is more than 2000 ms old at 2500 and goes; 500 is exactly 2000 ms old and stays.
  const Step steps[] = {{0, 0.5}, {500, 1}, {1000, 1.5}, {2500, 1.5}};
  for (const Step& step : steps) {
    const auto records = feed(kEventKeyDown, InputEvent{}, kStart + step.atMs);
    ASSERT_EQ(records.size(), 1u) << step.atMs;
    EXPECT_EQ(keysOf(records[0]), (std::set<std::string>{"type", "at", "rate"}));
    EXPECT_EQ(records[0]["type"], "keyboard");
    EXPECT_EQ(records[0]["at"].get<double>(), kStart + step.atMs);
    EXPECT_EQ(records[0]["rate"].get<double>(), step.rate) << step.atMs;
  }
  EXPECT_EQ(state.keyTimes, (std::vector<double>{kStart + 500, kStart + 1000, kStart + 2500}));
}

TEST_F(Classification, KeyTimesAheadOfAClockSetBackDoNotCount) {
  for (double at : {0.0, 100.0, 200.0}) feed(kEventKeyDown, InputEvent{}, kStart + at);
  const auto records = feed(kEventKeyDown, InputEvent{}, kStart - 60'000);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["rate"].get<double>(), 0.5);
  EXPECT_EQ(state.keyTimes.size(), 1u);
}

TEST_F(Classification, OtherTypesLeaveNoTrace) {
  ASSERT_TRUE(mouseSpeedAt(kStart, {0, 0}));
  feed(kEventKeyDown, InputEvent{}, kStart);
  const ActivityState before = state;
  // Key up, flags changed, button presses and releases, the tap switched off for slowness
  // (switched off by the user, the process ends: the tap driver's tests show it).
  for (std::uint32_t type : {0u, 1u, 2u, 3u, 4u, 11u, 12u, 25u, 26u, 63u, 64u,
                             kEventTapDisabledByTimeout}) {
    EXPECT_TRUE(feed(type, InputEvent{{500, 500}, 3, 3}, kStart + 1000).empty()) << type;
  }
  EXPECT_EQ(state.keyTimes, before.keyTimes);
  EXPECT_EQ(state.lastMouseEmitAt, before.lastMouseEmitAt);
  EXPECT_EQ(state.lastMouseAt, before.lastMouseAt);
  EXPECT_EQ(state.lastMousePosition->x, before.lastMousePosition->x);
}

}  // namespace
}  // namespace activity_sensor
