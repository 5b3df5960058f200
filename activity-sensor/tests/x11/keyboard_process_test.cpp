// How the built sensor counts keys on X11: modifiers alone give nothing, and a held key
// gives the key-downs of the server's auto-repeat, following the server's settings.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "sensor_fixture.h"

// After GoogleTest, whose names Xlib's macros (None) would replace.
#include <X11/Xlib.h>

namespace activity_sensor::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The key presses that the server itself delivers to a window (here the root, under the
// pointer and the default focus), its own repeats included, modifiers left out: what the
// sensor's keyboard records must match.
class ServerKeyPresses {
 public:
  explicit ServerKeyPresses(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (display_ == nullptr) return;
    XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask);
    XSync(display_, False);
  }
  ~ServerKeyPresses() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  ServerKeyPresses(const ServerKeyPresses&) = delete;
  ServerKeyPresses& operator=(const ServerKeyPresses&) = delete;

  bool open() const { return display_ != nullptr; }

  // The presses since the last call.
  int take() {
    XSync(display_, False);
    XModifierKeymap* modifiers = XGetModifierMapping(display_);
    const auto isModifier = [modifiers](unsigned keycode) {
      const int count = 8 * modifiers->max_keypermod;
      return std::find(modifiers->modifiermap, modifiers->modifiermap + count, keycode) !=
             modifiers->modifiermap + count;
    };
    int presses = 0;
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && !isModifier(event.xkey.keycode)) ++presses;
    }
    XFreeModifiermap(modifiers);
    return presses;
  }

 private:
  Display* display_;
};

class SensorKeys : public SensorOnXvfb {
 protected:
  void SetUp() override {
    SensorOnXvfb::SetUp();
    if (HasFatalFailure()) return;
    startSensor();
    firstMouseRecord();
  }

  // Runs an X client to its end on the test's server.
  void run(const std::vector<std::string>& command) {
    ASSERT_EQ(runCommand(command, server_->display()), 0) << command.front();
  }

  void press(const char* key) { ASSERT_TRUE(xtest::pressKey(injector_, key)) << key; }
  void release(const char* key) { ASSERT_TRUE(xtest::releaseKey(injector_, key)) << key; }
  void tap(const char* key) {
    press(key);
    release(key);
  }

  // The keyboard records that arrive until the sensor has been quiet for a while.
  std::vector<json> keyboardRecords() {
    std::vector<json> records;
    xtest::sync(injector_);
    while (auto record = reader_->next(400ms)) {
      EXPECT_EQ((*record)["type"], "keyboard") << record->dump();
      records.push_back(*record);
    }
    return records;
  }
};

TEST_F(SensorKeys, ModifierKeysAloneGiveNoRecord) {
  for (const char* modifier : {"Shift_L", "Control_L", "Alt_L", "Caps_Lock", "Num_Lock"}) {
    tap(modifier);
    xtest::sync(injector_);
    EXPECT_TRUE(reader_->silentFor(200ms)) << modifier;
  }
  // The sensor counted none of them: the next key is the first of the typing window.
  tap("a");
  const auto records = keyboardRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["rate"].get<double>(), 0.5);
}

TEST_F(SensorKeys, AKeyTypedWithShiftHeldGivesOneRecord) {
  press("Shift_L");
  tap("a");
  release("Shift_L");
  const auto records = keyboardRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(keysOf(records[0]), (std::set<std::string>{"type", "at", "rate"}));
  EXPECT_EQ(records[0]["rate"].get<double>(), 0.5);
}

TEST_F(SensorKeys, AHeldKeyRepeatsAtTheRateSetWhileTheSensorRuns) {
  ServerKeyPresses server(server_->display());
  ASSERT_TRUE(server.open());
  run({"xset", "r", "rate", "300", "20"});
  press("a");
  xtest::sync(injector_);
  std::this_thread::sleep_for(1325ms);
  release("a");
  const auto records = keyboardRecords();
  // The press, then one each 50 ms from 300 ms to 1300 ms: 22. The server's defaults
  // (660 ms, 40 ms) would give 17.
  EXPECT_GE(records.size(), 19u);
  EXPECT_LE(records.size(), 23u);
  EXPECT_NEAR(static_cast<double>(records.size()), server.take(), 1);
  ASSERT_GE(records.size(), 3u);
  const auto at = [&](std::size_t i) { return records[i]["at"].get<double>(); };
  EXPECT_NEAR(at(1) - at(0), 300, 30);
  std::vector<double> gaps;
  for (std::size_t i = 2; i < records.size(); ++i) gaps.push_back(at(i) - at(i - 1));
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_NEAR(gaps[gaps.size() / 2], 50, 5);
}

TEST_F(SensorKeys, AHeldModifierGivesNoRecord) {
  run({"xset", "r", "rate", "300", "20"});
  press("Shift_L");
  xtest::sync(injector_);
  EXPECT_TRUE(reader_->silentFor(1000ms));
  release("Shift_L");
  xtest::sync(injector_);
  EXPECT_TRUE(reader_->silentFor(200ms));
}

// Whatever the order of presses and releases, the sensor counts what the server delivers.
TEST_F(SensorKeys, RepeatsFollowTheLastKeyPressedAsTheServerDoes) {
  ServerKeyPresses server(server_->display());
  ASSERT_TRUE(server.open());
  run({"xset", "r", "rate", "300", "20"});
  struct Step {
    const char* key;
    bool press;
    std::chrono::milliseconds wait;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // Each change falls halfway between two repeats (at 300 ms, then every 50 ms, from the
  // press of the key repeating), so that neither side can be one repeat ahead.
  const Case cases[] = {
      {"b pressed while a repeats takes the repeat over",
       {{"a", true, 525ms}, {"b", true, 525ms}, {"a", false, 300ms}, {"b", false, 0ms}}},
      {"b typed while a repeats: nothing repeats after it",
       {{"a", true, 525ms}, {"b", true, 125ms}, {"b", false, 400ms}, {"a", false, 0ms}}},
      {"a released while b repeats: b repeats on",
       {{"a", true, 125ms}, {"b", true, 525ms}, {"a", false, 300ms}, {"b", false, 0ms}}},
      {"Shift pressed while a repeats: a repeats on",
       {{"a", true, 525ms},
        {"Shift_L", true, 400ms},
        {"Shift_L", false, 200ms},
        {"a", false, 0ms}}},
  };
  for (const Case& c : cases) {
    for (const Step& step : c.steps) {
      step.press ? press(step.key) : release(step.key);
      xtest::sync(injector_);
      std::this_thread::sleep_for(step.wait);
    }
    const auto records = keyboardRecords();
    const int delivered = server.take();
    EXPECT_GT(delivered, 5) << c.name;
    EXPECT_NEAR(static_cast<double>(records.size()), delivered, 1) << c.name;
  }
}

TEST_F(SensorKeys, AChangeOfTheModifierMappingIsFollowed) {
  tap("Caps_Lock");
  tap("Caps_Lock");
  EXPECT_EQ(keyboardRecords().size(), 0u) << "Caps Lock is a modifier";
  run({"xmodmap", "-e", "clear lock"});
  tap("Caps_Lock");
  tap("Caps_Lock");
  EXPECT_EQ(keyboardRecords().size(), 2u) << "Caps Lock no longer is";
  run({"xmodmap", "-e", "add mod3 = z"});
  tap("z");
  EXPECT_EQ(keyboardRecords().size(), 0u) << "z is a modifier now";
}

}  // namespace
}  // namespace activity_sensor::testing
