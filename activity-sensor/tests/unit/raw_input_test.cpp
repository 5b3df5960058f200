#include "raw_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "input.h"
#include "tap_driver.h"

namespace activity_sensor {
namespace {

const std::uint64_t kSensorMask = eventMask({10, 5, 6, 7, 22, 27});

struct Raw {
  RawKind kind;
  std::uint32_t detail = 0;
  bool moved = true;
};

// The type numbers delivered for a sequence of raw events (0 for none), and the deltas of
// the scroll events.
struct Delivered {
  std::vector<std::uint32_t> types;
  std::vector<std::pair<std::int64_t, std::int64_t>> scrolls;
};

Delivered play(std::uint64_t mask, std::initializer_list<Raw> events) {
  RawInputState state;
  state.mask = mask;
  Delivered delivered;
  for (const Raw& raw : events) {
    const auto event = translateRawEvent(state, raw.kind, raw.detail, raw.moved);
    delivered.types.push_back(event ? event->type : 0);
    if (event && event->type == kEventScrollWheel) {
      delivered.scrolls.emplace_back(event->verticalDelta, event->horizontalDelta);
    }
  }
  return delivered;
}

constexpr auto kMotion = RawKind::motion;
constexpr auto kPress = RawKind::buttonPress;
constexpr auto kRelease = RawKind::buttonRelease;

TEST(RawInput, MotionTypeFollowsTheButtonsHeld) {
  struct Case {
    const char* name;
    std::initializer_list<Raw> events;
    std::vector<std::uint32_t> types;
  };
  const Case cases[] = {
      {"no button", {{kMotion}}, {5}},
      {"left", {{kPress, 1}, {kMotion}, {kRelease, 1}, {kMotion}}, {0, 6, 0, 5}},
      {"right", {{kPress, 3}, {kMotion}, {kRelease, 3}, {kMotion}}, {0, 7, 0, 5}},
      {"middle", {{kPress, 2}, {kMotion}}, {0, 27}},
      {"button 9", {{kPress, 9}, {kMotion}}, {0, 27}},
      {"left wins over right", {{kPress, 3}, {kPress, 1}, {kMotion}}, {0, 0, 6}},
      {"right before other", {{kPress, 2}, {kPress, 3}, {kMotion}}, {0, 0, 7}},
      {"one of two released", {{kPress, 1}, {kPress, 2}, {kRelease, 1}, {kMotion}}, {0, 0, 0, 27}},
      {"a release never pressed", {{kRelease, 1}, {kMotion}}, {0, 5}},
      {"a wheel click holds nothing", {{kPress, 4}, {kMotion}}, {22, 5}},
      {"button numbers out of range", {{kPress, 0}, {kPress, 300}, {kMotion}}, {0, 0, 5}},
      {"a scroll axis alone is no movement", {{kMotion, 0, false}}, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(play(kSensorMask, c.events).types, c.types) << c.name;
}

TEST(RawInput, WheelButtonsAreScrollDeltasOnPressOnly) {
  const Delivered delivered = play(kSensorMask, {{kPress, 4},
                                                 {kRelease, 4},
                                                 {kPress, 5},
                                                 {kRelease, 5},
                                                 {kPress, 6},
                                                 {kRelease, 6},
                                                 {kPress, 7},
                                                 {kRelease, 7}});
  EXPECT_EQ(delivered.types, (std::vector<std::uint32_t>{22, 0, 22, 0, 22, 0, 22, 0}));
  EXPECT_EQ(delivered.scrolls,
            (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}));
}

TEST(RawInput, KeyPressesAreKeyDowns) {
  EXPECT_EQ(play(kSensorMask, {{RawKind::keyPress, 38}}).types, std::vector<std::uint32_t>{10});
}

TEST(RawInput, OnlyTypesInTheMaskAreDelivered) {
  const std::uint64_t keysOnly = eventMask({10});
  EXPECT_EQ(play(keysOnly, {{kMotion}, {kPress, 4}, {RawKind::keyPress, 38}}).types,
            (std::vector<std::uint32_t>{0, 0, 10}));
  const std::uint64_t movedOnly = eventMask({5});
  EXPECT_EQ(play(movedOnly, {{kMotion}, {kPress, 1}, {kMotion}}).types,
            (std::vector<std::uint32_t>{5, 0, 0}));
}

TEST(RawInput, SelectionWatchesWhatTheMaskNeeds) {
  const RawSelection all = rawSelectionFor(kSensorMask);
  EXPECT_TRUE(all.keyPresses && all.keyReleases && all.motion && all.buttonPresses &&
              all.buttonReleases);

  const RawSelection scrollOnly = rawSelectionFor(eventMask({22}));
  EXPECT_FALSE(scrollOnly.keyPresses || scrollOnly.keyReleases || scrollOnly.motion ||
               scrollOnly.buttonReleases);
  EXPECT_TRUE(scrollOnly.buttonPresses);

  const RawSelection keysOnly = rawSelectionFor(eventMask({10}));
  EXPECT_TRUE(keysOnly.keyPresses && keysOnly.keyReleases);
  EXPECT_FALSE(keysOnly.motion || keysOnly.buttonPresses || keysOnly.buttonReleases);

  const RawSelection nothing = rawSelectionFor(0);
  EXPECT_FALSE(nothing.keyPresses || nothing.keyReleases || nothing.motion ||
               nothing.buttonPresses || nothing.buttonReleases);
}

}  // namespace
}  // namespace activity_sensor
