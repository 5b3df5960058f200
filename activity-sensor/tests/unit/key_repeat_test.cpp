// The Linux backends' key-down rules on an injected clock: modifiers, and the repeats that
// the server's auto-repeat adds to a held key.
#include "key_repeat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace activity_sensor {
namespace {

constexpr std::uint32_t kShift = 50;
constexpr std::uint32_t kCapsLock = 66;
constexpr std::uint32_t kA = 38;
constexpr std::uint32_t kB = 56;
constexpr std::uint32_t kNoRepeat = 23;

// Delay 300 ms, interval 50 ms; Shift does not repeat, Caps Lock does (and is a modifier).
KeyboardSettings settings() {
  KeyboardSettings s;
  s.repeatEnabled = true;
  s.repeatDelayMs = 300;
  s.repeatIntervalMs = 50;
  s.repeatingKeys.set();
  s.repeatingKeys.reset(kShift);
  s.repeatingKeys.reset(kNoRepeat);
  s.modifierKeys.set(kShift);
  s.modifierKeys.set(kCapsLock);
  return s;
}

enum class Action { press, release, settings };

struct Step {
  double at;
  Action action;
  std::uint32_t key = 0;
};

// Plays the steps and ticks the clock every millisecond up to `until`, as a poll loop with
// a fine timer would; returns the times of the key-downs.
std::vector<double> keyDowns(std::initializer_list<Step> steps, double until,
                             KeyboardSettings s = settings(),
                             const KeyboardSettings& changed = {}) {
  KeyRepeatState state;
  std::vector<double> downs;
  auto next = steps.begin();
  for (double now = 0; now <= until; now += 1) {
    if (takeDueRepeat(state, s, now)) downs.push_back(now);
    for (; next != steps.end() && next->at <= now; ++next) {
      switch (next->action) {
        case Action::press:
          if (keyPressed(state, s, next->key, now)) downs.push_back(now);
          break;
        case Action::release:
          keyReleased(state, next->key);
          break;
        case Action::settings:
          s = changed;
          keyboardSettingsChanged(state, s);
          break;
      }
    }
  }
  return downs;
}

using Times = std::vector<double>;

TEST(KeyRepeat, AHeldKeyRepeatsAfterTheDelayOncePerInterval) {
  // Held from 0 to 1300: the press, then 300, 350, ..., 1250 (released before 1300 ticks).
  const Times downs = keyDowns({{0, Action::press, kA}, {1299, Action::release, kA}}, 2000);
  ASSERT_EQ(downs.size(), 21u);
  EXPECT_EQ(downs[0], 0);
  EXPECT_EQ(downs[1], 300);
  EXPECT_EQ(downs[2], 350);
  EXPECT_EQ(downs.back(), 1250);
}

TEST(KeyRepeat, WhatStopsOrKeepsARepeat) {
  struct Case {
    const char* name;
    std::initializer_list<Step> steps;
    Times downs;
  };
  const Case cases[] = {
      {"released before the delay", {{0, Action::press, kA}, {299, Action::release, kA}}, {0}},
      {"another key pressed and released before the delay: nothing repeats",
       {{0, Action::press, kA}, {10, Action::press, kB}, {20, Action::release, kB}},
       {0, 10}},
      {"another key takes the repeat over, and its release ends it",
       {{0, Action::press, kA}, {320, Action::press, kB}, {700, Action::release, kB}},
       {0, 300, 320, 620, 670}},
      {"the first key's release leaves the second repeating",
       {{0, Action::press, kA},
        {100, Action::press, kB},
        {150, Action::release, kA},
        {460, Action::release, kB}},
       {0, 100, 400, 450}},
      {"a key that does not repeat leaves the repeat running",
       {{0, Action::press, kA}, {310, Action::press, kNoRepeat}, {360, Action::release, kA}},
       {0, 300, 310, 350}},
      {"Shift held: no key-down, no repeat", {{0, Action::press, kShift}}, {}},
      {"Shift pressed while a repeats: a repeats on",
       {{0, Action::press, kA}, {310, Action::press, kShift}, {360, Action::release, kA}},
       {0, 300, 350}},
      {"a repeating modifier gives nothing and ends the repeat",
       {{0, Action::press, kA}, {310, Action::press, kCapsLock}, {2000, Action::release, kA}},
       {0, 300}},
      {"a second press of the repeating key is dropped",
       {{0, Action::press, kA}, {100, Action::press, kA}, {320, Action::release, kA}},
       {0, 300}},
      {"a key code beyond the table is a key-down that does not repeat",
       {{0, Action::press, 300}},
       {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(keyDowns(c.steps, 720), c.downs) << c.name;
}

TEST(KeyRepeat, SettingsDecideWhatRepeats) {
  KeyboardSettings off = settings();
  off.repeatEnabled = false;
  EXPECT_EQ(keyDowns({{0, Action::press, kA}}, 1000, off), (Times{0}));

  KeyboardSettings zeroDelay = settings();
  zeroDelay.repeatDelayMs = 0;
  EXPECT_EQ(keyDowns({{0, Action::press, kA}}, 1000, zeroDelay), (Times{0}));

  // The server's timer does not run again after an interval of zero: one repeat.
  KeyboardSettings zeroInterval = settings();
  zeroInterval.repeatIntervalMs = 0;
  EXPECT_EQ(keyDowns({{0, Action::press, kA}}, 1000, zeroInterval), (Times{0, 300}));

  KeyboardSettings aIsModifier = settings();
  aIsModifier.modifierKeys.set(kA);
  EXPECT_EQ(keyDowns({{0, Action::press, kA}}, 1000, aIsModifier), (Times{}));
}

TEST(KeyRepeat, ChangesWhileAKeyIsHeld) {
  const auto heldWithChange = [](const KeyboardSettings& changed) {
    return keyDowns({{0, Action::press, kA}, {320, Action::settings}, {520, Action::release, kA}},
                    1000, settings(), changed);
  };
  KeyboardSettings slower = settings();
  slower.repeatIntervalMs = 100;
  // The repeat due at 350 keeps its time; the interval applies from there on.
  EXPECT_EQ(heldWithChange(slower), (Times{0, 300, 350, 450}));

  KeyboardSettings aStops = settings();
  aStops.repeatingKeys.reset(kA);
  EXPECT_EQ(heldWithChange(aStops), (Times{0, 300}));

  KeyboardSettings aIsModifier = settings();
  aIsModifier.modifierKeys.set(kA);
  EXPECT_EQ(heldWithChange(aIsModifier), (Times{0, 300}));

  // As the server does, switching repeat off leaves the running repeat alone.
  KeyboardSettings off = settings();
  off.repeatEnabled = false;
  EXPECT_EQ(heldWithChange(off), (Times{0, 300, 350, 400, 450, 500}));
}

TEST(KeyRepeat, TheScheduleRunsFromTheTimeEachRepeatIsTaken) {
  const KeyboardSettings s = settings();
  KeyRepeatState state;
  ASSERT_TRUE(keyPressed(state, s, kA, 0));
  EXPECT_EQ(nextRepeatAt(state), 300);
  EXPECT_FALSE(takeDueRepeat(state, s, 299.9));
  EXPECT_TRUE(takeDueRepeat(state, s, 303));
  EXPECT_EQ(nextRepeatAt(state), 353);
  // Woken 500 ms late: one repeat, not a burst.
  EXPECT_TRUE(takeDueRepeat(state, s, 853));
  EXPECT_FALSE(takeDueRepeat(state, s, 853));
  EXPECT_EQ(nextRepeatAt(state), 903);
  keyReleased(state, kA);
  EXPECT_EQ(nextRepeatAt(state), std::nullopt);
  EXPECT_FALSE(takeDueRepeat(state, s, 10'000));
}

}  // namespace
}  // namespace activity_sensor
