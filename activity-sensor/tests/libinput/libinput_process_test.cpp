// The built sensor on a Wayland-like session: emulated input devices read through libinput,
// monitors from a private Xvfb standing in for XWayland, records read as a host reads them.
#include <gtest/gtest.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "emulated_devices.h"
#include "sensor_fixture.h"
#include "test_compositor.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace activity_sensor::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr char kTapFailure[] =
    "Unable to create macOS event tap. Check Accessibility permission.\n";

void key(EmulatedDevice& keyboard, int code, int value) {
  keyboard.send(EV_MSC, MSC_SCAN, code);
  keyboard.send(EV_KEY, code, value);
  keyboard.sync();
}

void tap(EmulatedDevice& keyboard, int code) {
  key(keyboard, code, 1);
  std::this_thread::sleep_for(5ms);
  key(keyboard, code, 0);
}

// One click of the wheel: the legacy step and its high-resolution value, as kernels send.
void wheelClick(EmulatedDevice& mouse, int clicks) {
  mouse.send(EV_REL, REL_WHEEL, clicks);
  mouse.send(EV_REL, REL_WHEEL_HI_RES, clicks * 120);
  mouse.sync();
}

void move(EmulatedDevice& mouse, int dx, int dy) {
  if (dx != 0) mouse.send(EV_REL, REL_X, dx);
  if (dy != 0) mouse.send(EV_REL, REL_Y, dy);
  mouse.sync();
}

// Two fingers 20 mm apart moving down the pad, 1 mm a frame.
void twoFingerScrollDown(EmulatedDevice& pad) {
  const int left = 1600;
  const int right = 2400;
  int y = 800;
  auto fingers = [&](bool down) {
    pad.send(EV_ABS, ABS_MT_SLOT, 0);
    if (down) pad.send(EV_ABS, ABS_MT_TRACKING_ID, 1);
    pad.send(EV_ABS, ABS_MT_POSITION_X, left);
    pad.send(EV_ABS, ABS_MT_POSITION_Y, y);
    pad.send(EV_ABS, ABS_MT_SLOT, 1);
    if (down) pad.send(EV_ABS, ABS_MT_TRACKING_ID, 2);
    pad.send(EV_ABS, ABS_MT_POSITION_X, right);
    pad.send(EV_ABS, ABS_MT_POSITION_Y, y);
    pad.send(EV_ABS, ABS_X, left);
    pad.send(EV_ABS, ABS_Y, y);
  };
  fingers(true);
  pad.send(EV_KEY, BTN_TOUCH, 1);
  pad.send(EV_KEY, BTN_TOOL_DOUBLETAP, 1);
  pad.sync();
  std::this_thread::sleep_for(10ms);
  for (int frame = 0; frame < 30; ++frame) {
    y += 40;
    fingers(false);
    pad.sync();
    std::this_thread::sleep_for(10ms);
  }
  pad.send(EV_ABS, ABS_MT_SLOT, 0);
  pad.send(EV_ABS, ABS_MT_TRACKING_ID, -1);
  pad.send(EV_ABS, ABS_MT_SLOT, 1);
  pad.send(EV_ABS, ABS_MT_TRACKING_ID, -1);
  pad.send(EV_KEY, BTN_TOUCH, 0);
  pad.send(EV_KEY, BTN_TOOL_DOUBLETAP, 0);
  pad.sync();
}

class SensorOnEmulatedDevices : public ::testing::Test {
 protected:
  void TearDown() override {
    // Observe only: nothing grabbed, changed or written, on any device.
    for (EmulatedDevice* device : watched_) {
      EXPECT_EQ(device->intrusiveRequests(), 0) << device->description().name;
      EXPECT_EQ(device->bytesWritten(), 0u) << device->description().name;
    }
    sensor_.reset();
  }

  EmulatedDevice& add(DeviceDescription description, int number) {
    EmulatedDevice& device = testbed_.add(std::move(description), number);
    watched_.push_back(&device);
    return device;
  }

  void unplug(EmulatedDevice& device) {
    std::erase(watched_, &device);
    testbed_.remove(device);
  }

  SpawnOptions options(const std::vector<std::string>& session) {
    SpawnOptions options;
    options.captureOutput = true;
    if (display_) options.display = display_->display();
    options.environment = testbed_.programEnvironment();
    options.environment.insert(options.environment.end(), session.begin(), session.end());
    return options;
  }

  void startSensor(const std::vector<std::string>& session = {"XDG_SESSION_TYPE=wayland"},
                   const std::vector<std::string>& prefix = {},
                   const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> argv = prefix;
    argv.push_back(kSensor);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    sensor_ = std::make_unique<ChildProcess>(argv, options(session));
    reader_ = std::make_unique<RecordReader>(sensor_->stdoutFd());
  }

  // Wheel clicks until the sensor reports one, which shows that it reads the devices; the
  // records of the probe are not part of the test.
  void waitUntilListening(EmulatedDevice& mouse) {
    for (int attempt = 0; attempt < 100 && sensor_->running(); ++attempt) {
      wheelClick(mouse, 1);
      if (reader_->next(100ms)) {
        while (reader_->next(150ms)) {
        }
        return;
      }
    }
    FAIL() << "the sensor never reported the emulated wheel";
  }

  // The exit status, standard output and standard error of a sensor that ends by itself.
  struct Ending {
    std::optional<int> status;
    std::string output;
    std::string error;
  };
  Ending ending() {
    Ending result;
    result.output = readAll(sensor_->stdoutFd(), 5s);
    result.error = readAll(sensor_->stderrFd(), 1s);
    result.status = sensor_->waitFor(5s);
    return result;
  }

  DeviceTestbed testbed_;
  std::vector<EmulatedDevice*> watched_;
  std::unique_ptr<Xvfb> display_;
  std::unique_ptr<ChildProcess> sensor_;
  std::unique_ptr<RecordReader> reader_;
};

TEST_F(SensorOnEmulatedDevices, KeysGiveKeyDownsAndModifiersAloneNone) {
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  startSensor();
  waitUntilListening(mouse);

  tap(keyboard, KEY_A);
  auto record = reader_->next();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["type"], "keyboard");
  EXPECT_EQ((*record)["rate"], 0.5);
  EXPECT_EQ(keysOf(*record), (std::set<std::string>{"type", "at", "rate"}));

  for (const int modifier :
       {KEY_LEFTSHIFT, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_LEFTMETA, KEY_CAPSLOCK}) {
    tap(keyboard, modifier);
  }
  EXPECT_TRUE(reader_->silentFor(300ms));

  // A key typed with a modifier held is one key-down.
  key(keyboard, KEY_LEFTSHIFT, 1);
  tap(keyboard, KEY_B);
  key(keyboard, KEY_LEFTSHIFT, 0);
  record = reader_->next();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["type"], "keyboard");
  EXPECT_EQ((*record)["rate"], 1.0);
  EXPECT_TRUE(reader_->silentFor(200ms));
}

TEST_F(SensorOnEmulatedDevices, AHeldKeyRepeatsAtTheSessionRateNotTheKernels) {
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  startSensor();
  waitUntilListening(mouse);

  // Held for 1.3 s with the kernel's own repeat events every 33 ms, which applications
  // never receive. The XKB defaults: the press, then one every 40 ms from 660 ms on.
  const auto pressedAt = std::chrono::steady_clock::now();
  key(keyboard, KEY_A, 1);
  while (std::chrono::steady_clock::now() - pressedAt < 1300ms) {
    std::this_thread::sleep_for(33ms);
    key(keyboard, KEY_A, 2);
  }
  key(keyboard, KEY_A, 0);
  int records = 0;
  while (auto record = reader_->next(300ms)) {
    EXPECT_EQ((*record)["type"], "keyboard");
    ++records;
  }
  // 1 + (1300 - 660) / 40 + 1 = 18; a busy machine delays the release a little.
  EXPECT_GE(records, 16);
  EXPECT_LE(records, 21);
}

TEST_F(SensorOnEmulatedDevices, WheelClicksHighResolutionStepsAndFingersScroll) {
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  EmulatedDevice& pad = add(touchpadDescription("Emulated Touchpad"), 2);
  startSensor();
  waitUntilListening(mouse);

  struct Expected {
    double intensity;
    const char* direction;
  };
  auto expectScroll = [&](const Expected& expected) {
    const auto record = reader_->next();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["type"], "scroll");
    EXPECT_EQ(keysOf(*record),
              (std::set<std::string>{"type", "at", "scrollIntensity", "scrollDirection"}));
    EXPECT_DOUBLE_EQ((*record)["scrollIntensity"].get<double>(), expected.intensity);
    EXPECT_EQ((*record)["scrollDirection"], expected.direction);
  };
  wheelClick(mouse, -1);
  expectScroll({0.2, "down"});
  wheelClick(mouse, 3);
  expectScroll({0.375, "up"});
  // Half a click of a high-resolution wheel.
  mouse.send(EV_REL, REL_WHEEL_HI_RES, -60);
  mouse.sync();
  expectScroll({0.2, "down"});
  mouse.send(EV_REL, REL_HWHEEL, 2);
  mouse.send(EV_REL, REL_HWHEEL_HI_RES, 240);
  mouse.sync();
  expectScroll({0.25, "down"});
  EXPECT_TRUE(reader_->silentFor(200ms));

  twoFingerScrollDown(pad);
  int scrolls = 0;
  while (auto record = reader_->next(400ms)) {
    EXPECT_EQ((*record)["type"], "scroll");
    EXPECT_EQ((*record)["scrollDirection"], "down");
    ++scrolls;
  }
  EXPECT_GE(scrolls, 5);
}

// Two monitors through RandR, as XWayland shows them: A 1280x1024 at the left, B 1920x1200
// beside it, so that the bounding box is 3200x1200 and has a gap below A.
class SensorWithTwoMonitors : public SensorOnEmulatedDevices {
 protected:
  void SetUp() override {
    display_ = std::make_unique<Xvfb>("3200x1200x24");
    ASSERT_TRUE(display_->started());
    ASSERT_TRUE(display_->setMonitor("A", 0, 0, 1280, 1024, "screen"));
    ASSERT_TRUE(display_->setMonitor("B", 1280, 0, 1920, 1200, "none"));
  }
};

TEST_F(SensorWithTwoMonitors, MotionIsThrottledAndTheCursorStaysOnTheMonitors) {
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  startSensor();
  waitUntilListening(mouse);

  // 200 motions over about 400 ms: at most one record per 80 ms.
  const auto startedAt = std::chrono::steady_clock::now();
  for (int i = 0; i < 200; ++i) {
    move(mouse, 1, 0);
    std::this_thread::sleep_for(2ms);
  }
  const double elapsedMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt)
          .count();
  std::vector<json> records;
  while (auto record = reader_->next(300ms)) records.push_back(*record);
  ASSERT_GE(records.size(), 2u);
  EXPECT_LE(records.size(), static_cast<std::size_t>(elapsedMs / 80) + 2);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i]["type"], "mouse");
    EXPECT_EQ(keysOf(records[i]),
              (std::set<std::string>{"type", "at", "roughCursor", "mouseSpeed"}));
    if (i > 0) {
      EXPECT_GE(records[i]["at"].get<double>() - records[i - 1]["at"].get<double>(), 80);
    }
  }

  auto cursorAfter = [&](int dx, int dy) {
    for (int i = 0; i < 20; ++i) move(mouse, dx, dy);
    std::this_thread::sleep_for(100ms);
    move(mouse, dx, dy);
    std::optional<json> last;
    while (auto record = reader_->next(300ms)) last = record;
    EXPECT_TRUE(last);
    return last ? (*last)["roughCursor"] : json();
  };
  // Far right and up: the top right corner of B.
  json cursor = cursorAfter(400, -400);
  EXPECT_NEAR(cursor["x"].get<double>(), 1.0, 0.002);
  EXPECT_DOUBLE_EQ(cursor["y"].get<double>(), -1.0);
  // Far left and down: the bottom of A, which ends above the bottom of the bounding box.
  cursor = cursorAfter(-400, 400);
  EXPECT_DOUBLE_EQ(cursor["x"].get<double>(), -1.0);
  EXPECT_NEAR(cursor["y"].get<double>(), 2.0 * 1023 / 1200 - 1, 1e-9);
}

// An absolute pointer (a virtual machine's tablet) spans the bounding box of the monitors;
// a point in its gap below A lands on the nearest monitor.
TEST_F(SensorWithTwoMonitors, AnAbsoluteDeviceSetsTheCursorWhereItPoints) {
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  EmulatedDevice& pointer = add(absolutePointerDescription("Emulated Absolute Pointer"), 4);
  startSensor();
  waitUntilListening(mouse);

  auto pointAt = [&](int x, int y) {
    pointer.send(EV_ABS, ABS_X, x);
    pointer.send(EV_ABS, ABS_Y, y);
    pointer.sync();
    std::this_thread::sleep_for(100ms);
  };
  auto lastCursor = [&] {
    std::optional<json> last;
    while (auto record = reader_->next(300ms)) last = record;
    EXPECT_TRUE(last);
    return last ? (*last)["roughCursor"] : json();
  };
  pointAt(16000, 16000);
  pointAt(32767, 8192);
  json cursor = lastCursor();
  EXPECT_NEAR(cursor["x"].get<double>(), 1.0, 0.002);
  EXPECT_NEAR(cursor["y"].get<double>(), -0.5, 0.002);
  pointAt(0, 32767);
  cursor = lastCursor();
  EXPECT_DOUBLE_EQ(cursor["x"].get<double>(), -1.0);
  EXPECT_NEAR(cursor["y"].get<double>(), 2.0 * 1023 / 1200 - 1, 1e-9);
}

TEST_F(SensorOnEmulatedDevices, DevicesPluggedInLaterAreReadAndUnpluggedOnesDropped) {
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  startSensor();
  waitUntilListening(mouse);

  EmulatedDevice& keyboard = add(keyboardDescription("Plugged Keyboard"), 3);
  std::optional<json> record;
  for (int attempt = 0; attempt < 30 && !record; ++attempt) {
    std::this_thread::sleep_for(50ms);
    tap(keyboard, KEY_A);
    record = reader_->next(100ms);
  }
  ASSERT_TRUE(record) << "the plugged keyboard was never read";
  EXPECT_EQ((*record)["type"], "keyboard");
  while (reader_->next(150ms)) {
  }

  unplug(keyboard);
  std::this_thread::sleep_for(200ms);
  wheelClick(mouse, 1);
  record = reader_->next();
  ASSERT_TRUE(record) << "the sensor stopped with the unplugged keyboard";
  EXPECT_EQ((*record)["type"], "scroll");
  EXPECT_TRUE(sensor_->running());
}

// A Wayland session whose compositor announces a repeat of 20 keys a second after 300 ms,
// and two outputs at scale 2 whose logical layout is that of the RandR test above.
TEST_F(SensorOnEmulatedDevices, AWaylandSessionFollowsTheCompositorsRepeatAndLayout) {
  TestCompositor compositor(20, 300, {{0, 0, 1280, 1024}, {1280, 0, 1920, 1200}});
  ASSERT_TRUE(compositor.started());
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  std::vector<std::string> session = compositor.clientEnvironment();
  session.push_back("XDG_SESSION_TYPE=wayland");
  startSensor(session);
  waitUntilListening(mouse);
  EXPECT_EQ(compositor.keyboards(), 1);

  const auto pressedAt = std::chrono::steady_clock::now();
  key(keyboard, KEY_A, 1);
  std::this_thread::sleep_until(pressedAt + 1300ms);
  key(keyboard, KEY_A, 0);
  int records = 0;
  while (auto record = reader_->next(300ms)) {
    EXPECT_EQ((*record)["type"], "keyboard");
    ++records;
  }
  // 1 + (1300 - 300) / 50 + 1 = 22.
  EXPECT_GE(records, 20);
  EXPECT_LE(records, 25);

  auto cursorAfter = [&](int dx, int dy) {
    for (int i = 0; i < 20; ++i) move(mouse, dx, dy);
    std::this_thread::sleep_for(100ms);
    move(mouse, dx, dy);
    std::optional<json> last;
    while (auto record = reader_->next(300ms)) last = record;
    EXPECT_TRUE(last);
    return last ? (*last)["roughCursor"] : json();
  };
  json cursor = cursorAfter(-400, 400);
  EXPECT_DOUBLE_EQ(cursor["x"].get<double>(), -1.0);
  EXPECT_NEAR(cursor["y"].get<double>(), 2.0 * 1023 / 1200 - 1, 1e-9);

  // The user slows the repeat down and the right output shrinks to 800 rows: the bounding
  // box is now 1024 high, and the cursor stops at the right output's new bottom.
  compositor.setRepeat(10, 200);
  compositor.setOutput(1, {1280, 0, 1920, 800});
  std::this_thread::sleep_for(200ms);
  const auto heldAt = std::chrono::steady_clock::now();
  key(keyboard, KEY_B, 1);
  std::this_thread::sleep_until(heldAt + 1000ms);
  key(keyboard, KEY_B, 0);
  records = 0;
  while (auto record = reader_->next(300ms)) ++records;
  // 1 + (1000 - 200) / 100 + 1 = 10.
  EXPECT_GE(records, 8);
  EXPECT_LE(records, 11);
  cursor = cursorAfter(400, 400);
  EXPECT_NEAR(cursor["x"].get<double>(), 1.0, 0.002);
  EXPECT_NEAR(cursor["y"].get<double>(), 2.0 * 799 / 1024 - 1, 1e-9);
}

// One frame of a path that wanders over the nominal display without reaching its edges.
std::pair<int, int> wanderingStep(int frame) {
  int dx = (frame / 200) % 2 == 0 ? 1 : -1;
  if (frame % 50 == 0) dx += 1;
  int dy = frame % 4 == 0 ? ((frame / 1000) % 2 == 0 ? 1 : -1) : 0;
  if (frame % 64 == 0) dy += 1;
  return {dx, dy};
}

// The wait between reads follows the fastest pointer plugged in, from where it sits: one on
// a USB interface polled every 125 us gets the short wait before it has sent a frame, and
// the long one comes back once it is unplugged. A keyboard polled as fast, a virtual mouse
// and a USB mouse at 1,000 reports a second keep the long wait.
TEST_F(SensorOnEmulatedDevices, TheWaitBetweenReadsFollowsThePollingOfThePointersPluggedIn) {
  auto onUsb = [](DeviceDescription description, const char* interval) {
    description.usbInterval = interval;
    return description;
  };
  add(onUsb(keyboardDescription("Fast Keyboard"), "125us"), 0);
  add(mouseDescription("Virtual Mouse"), 1);
  add(onUsb(mouseDescription("Usual Mouse"), "1ms"), 2);
  ChildProcess probe({LIBINPUT_BATCH_WAIT_PATH}, options({}));
  std::string said;
  auto nextWait = [&] {
    for (int i = 0; i < 50 && said.find('\n') == std::string::npos; ++i) {
      said += readAll(probe.stdoutFd(), 100ms);
    }
    const std::size_t end = said.find('\n');
    const std::string line = said.substr(0, end);
    said.erase(0, end == std::string::npos ? said.size() : end + 1);
    return line;
  };
  EXPECT_EQ(nextWait(), "16");
  EmulatedDevice& fast = add(onUsb(mouseDescription("Fast Mouse"), "125us"), 3);
  EXPECT_EQ(nextWait(), "4");
  unplug(fast);
  EXPECT_EQ(nextWait(), "16");
  add(onUsb(mouseDescription("Quicker Mouse"), "250us"), 4);
  EXPECT_EQ(nextWait(), "8");
}

// 2 s of a USB mouse polled every 125 us, so read in short batches from its first frame on,
// reporting 8,000 times a second, then one more frame after a pause, each frame stamped on a
// fixed schedule. libinput accelerates by the stamps, so a reader that takes every frame
// ends where a plain listener reading each frame the moment it comes ends (libinput-cursor):
// the batches lose nothing and integrate the same deltas. Only the stamps have to be kept;
// the frames go as fast as the reader takes them, at most at their pace.
TEST_F(SensorOnEmulatedDevices, ReadingInBatchesLosesNoMotionOfAFastMouse) {
  DeviceDescription fastMouse = mouseDescription("Emulated Mouse");
  fastMouse.usbInterval = "125us";
  EmulatedDevice& mouse = add(fastMouse, 1);
  const NodeQueue queue(testbed_.nodeTarget(mouse));
  constexpr int kFrames = 16000;
  constexpr auto kPeriod = 125us;
  // Waits while more than `most` bytes are queued; false, after a failure, once the reader
  // has taken nothing for 30 s (a slow machine only slows it down).
  auto drainedTo = [&](int most, const char* reader) {
    int queued = queue.bytes();
    auto lastProgress = std::chrono::steady_clock::now();
    while (queued > most) {
      std::this_thread::sleep_for(100us);
      const int now = queue.bytes();
      if (now < queued) lastProgress = std::chrono::steady_clock::now();
      queued = now;
      if (std::chrono::steady_clock::now() - lastProgress > 30s) {
        ADD_FAILURE() << reader << " took nothing for 30 s with " << queued << " bytes queued"
                      << (queued >= 4095 - 24 ? " (the node filled up, so a read split an event)" : "");
        return false;
      }
    }
    return true;
  };
  auto play = [&](const char* reader) {
    timespec base{};
    clock_gettime(CLOCK_MONOTONIC, &base);
    auto stamp = [&](std::chrono::microseconds after) {
      const long long us = base.tv_nsec / 1000 + after.count();
      return timespec{base.tv_sec + static_cast<time_t>(us / 1'000'000),
                      static_cast<long>(us % 1'000'000) * 1000};
    };
    const auto start = std::chrono::steady_clock::now();
    auto lastWrite = start;
    for (int frame = 0; frame < kFrames; ++frame) {
      // The node holds 4,095 bytes; a fuller one splits an event between two reads, and
      // libinput then drops the device. The count lags behind the writes while the kernel
      // has yet to pass them on, longest on a busy machine: so a wide margin, and no burst of
      // frames to catch up with the schedule.
      std::this_thread::sleep_until(std::max(start + frame * kPeriod, lastWrite + kPeriod / 2));
      if (!drainedTo(1500, reader)) return false;
      const auto [dx, dy] = wanderingStep(frame);
      mouse.send(EV_REL, REL_X, dx);
      if (dy != 0) mouse.send(EV_REL, REL_Y, dy);
      mouse.syncAt(stamp(frame * kPeriod));
      lastWrite = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(150ms);
    mouse.send(EV_REL, REL_X, 1);
    mouse.syncAt(stamp(kFrames * kPeriod + 150ms));
    return drainedTo(0, reader);
  };

  SpawnOptions unbatched = options({"XDG_SESSION_TYPE=wayland"});
  ChildProcess reference({LIBINPUT_CURSOR_PATH}, unbatched);
  std::string said;
  for (int i = 0; i < 100 && said.find('\n') == std::string::npos; ++i) {
    said += readAll(reference.stdoutFd(), 100ms);
  }
  ASSERT_EQ(said, "ready\n");
  ASSERT_TRUE(play("the reference"));
  std::this_thread::sleep_for(100ms);
  reference.signal(SIGTERM);
  double x = 0;
  double y = 0;
  ASSERT_EQ(std::sscanf(readAll(reference.stdoutFd(), 5s).c_str(), "%lf %lf", &x, &y), 2);
  // Where the path leaves the cursor on the nominal 1920x1080 display, as a rough cursor.
  const double roughX = 2 * x / 1920 - 1;
  const double roughY = 2 * y / 1080 - 1;
  ASSERT_LT(std::abs(roughX), 0.95) << "the path reached an edge, which hides lost motion";
  ASSERT_LT(std::abs(roughY), 0.95) << "the path reached an edge, which hides lost motion";
  ASSERT_GT(std::abs(roughX) + std::abs(roughY), 0.05) << "the path came back to the middle";

  startSensor();
  waitUntilListening(mouse);
  ASSERT_TRUE(play("the sensor"));
  // Read until the record where the reference ended: a sensor slowed down by a busy machine
  // may fall silent a while before it, and one that lost motion never gives it.
  std::optional<json> last;
  auto endsWhereTheReferenceDid = [&] {
    return std::abs((*last)["roughCursor"]["x"].get<double>() - roughX) <= 1e-9 &&
           std::abs((*last)["roughCursor"]["y"].get<double>() - roughY) <= 1e-9;
  };
  while (auto record = reader_->next(5s)) {
    if ((*record)["type"] != "mouse") continue;
    last = record;
    if (endsWhereTheReferenceDid()) break;
  }
  ASSERT_TRUE(last);
  EXPECT_NEAR((*last)["roughCursor"]["x"].get<double>(), roughX, 1e-9);
  EXPECT_NEAR((*last)["roughCursor"]["y"].get<double>(), roughY, 1e-9);

  // A queue that overflowed: libinput reads the device's state afresh and drops what was
  // queued, and the sensor goes on.
  mouse.send(EV_SYN, SYN_DROPPED, 0);
  mouse.sync();
  std::this_thread::sleep_for(200ms);
  wheelClick(mouse, 1);
  const auto record = reader_->next();
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["type"], "scroll");
}

// With no input at all, the sensor ends a moment after the reader of its pipe has gone.
TEST_F(SensorOnEmulatedDevices, ASensorWhoseReaderIsKilledEndsWithoutInput) {
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  PipedSensor piped = startPipedSensor(options({"XDG_SESSION_TYPE=wayland"}));
  sensor_ = std::move(piped.sensor);
  reader_ = std::make_unique<RecordReader>(piped.reader->stdoutFd());
  waitUntilListening(mouse);
  piped.reader->signal(SIGKILL);
  ASSERT_TRUE(piped.reader->waitFor(5s));
  // Generous, for a busy machine: the point is that it ends with no input to write.
  const auto status = sensor_->waitFor(10s);
  ASSERT_TRUE(status) << "the sensor still runs 10 s after its reader's death";
  ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
  EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
}

// Runs the sensor as the unprivileged user nobody, who may open only the nodes made
// readable for all.
class SensorAsAnotherUser : public SensorOnEmulatedDevices {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the sensor as another user";
    if (runCommand({"setpriv", "--version"}, std::nullopt) != 0) GTEST_SKIP() << "no setpriv";
  }

  void openTestbedToAll() {
    const std::string root = testbed_.root();
    runCommand({"chmod", "-R", "a+rX", root}, std::nullopt);
    // umockdev answers the device queries through sockets in the testbed, and a udev
    // listener makes one there.
    runCommand({"find", root, "-type", "s", "-exec", "chmod", "a+rw", "{}", "+"}, std::nullopt);
    runCommand({"chmod", "a+w", root}, std::nullopt);
  }

  void startAsNobody(const std::vector<std::string>& arguments = {}) {
    // The loader preloads the udev shim as nobody, so it goes where nobody may read it: the
    // build may lie in a folder closed to others (root's home, mode 0700).
    const std::string shim = testbed_.root() + "/udev_db_shim.so";
    runCommand({"cp", UDEV_DB_SHIM_PATH, shim}, std::nullopt);
    openTestbedToAll();
    startSensor({"XDG_SESSION_TYPE=wayland"},
                {"env", "LD_PRELOAD=" + shim + ":libumockdev-preload.so.0", "setpriv",
                 "--reuid=65534", "--regid=65534", "--clear-groups"},
                arguments);
  }
};

TEST_F(SensorAsAnotherUser, NoReadableDeviceEndsWithTheTapFailure) {
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  runCommand({"chmod", "0600", testbed_.nodeTarget(keyboard), testbed_.nodeTarget(mouse)},
             std::nullopt);
  startAsNobody();
  const Ending end = ending();
  ASSERT_TRUE(end.status);
  EXPECT_TRUE(WIFEXITED(*end.status));
  EXPECT_EQ(WEXITSTATUS(*end.status), 2);
  EXPECT_EQ(end.error, kTapFailure);
  EXPECT_EQ(end.output, "");
}

// The probe answers for the same devices at once, with the reason a host can act on.
TEST_F(SensorAsAnotherUser, TheProbeTellsWhetherAnyDeviceMayBeRead) {
  struct Case {
    const char* name;
    const char* mouseMode;
    int status;
    std::string error;
  };
  const Case cases[] = {
      {"none readable", "0600", 2,
       R"x({"backend":"libinput","reason":"no input device of seat0 may be read (permission )x"
       R"x(denied on 2 of /dev/input/event*)"})x"
       "\n"},
      {"the mouse readable", "0644", 0, "{\"backend\":\"libinput\"}\n"},
  };
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runCommand({"chmod", "0600", testbed_.nodeTarget(keyboard)}, std::nullopt);
    runCommand({"chmod", c.mouseMode, testbed_.nodeTarget(mouse)}, std::nullopt);
    startAsNobody({"--probe"});
    const Ending end = ending();
    ASSERT_TRUE(end.status);
    EXPECT_TRUE(WIFEXITED(*end.status));
    EXPECT_EQ(WEXITSTATUS(*end.status), c.status);
    EXPECT_EQ(end.error, c.error);
    EXPECT_EQ(end.output, "");
  }
}

TEST_F(SensorAsAnotherUser, RunsOnTheDevicesItMayRead) {
  EmulatedDevice& keyboard = add(keyboardDescription("Emulated Keyboard"), 0);
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  runCommand({"chmod", "0600", testbed_.nodeTarget(keyboard)}, std::nullopt);
  runCommand({"chmod", "0644", testbed_.nodeTarget(mouse)}, std::nullopt);
  startAsNobody();
  waitUntilListening(mouse);
  tap(keyboard, KEY_A);
  EXPECT_TRUE(reader_->silentFor(300ms));
  EXPECT_TRUE(sensor_->running());
}

TEST_F(SensorOnEmulatedDevices, NoDeviceOnTheSeatEndsWithTheTapFailure) {
  struct Case {
    const char* name;
    bool withDevices;
    std::vector<std::string> session;
  };
  const Case cases[] = {
      {"no device at all", false, {"XDG_SESSION_TYPE=wayland"}},
      {"forced libinput", false, {"ACTIVITY_SENSOR_INPUT=libinput"}},
      {"devices on another seat", true, {"XDG_SESSION_TYPE=wayland", "XDG_SEAT=seat9"}},
  };
  for (const Case& c : cases) {
    if (c.withDevices && watched_.empty()) add(mouseDescription("Emulated Mouse"), 1);
    startSensor(c.session);
    const Ending end = ending();
    ASSERT_TRUE(end.status) << c.name;
    EXPECT_TRUE(WIFEXITED(*end.status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(*end.status), 2) << c.name;
    EXPECT_EQ(end.error, kTapFailure) << c.name;
    EXPECT_EQ(end.output, "") << c.name;
  }
}

// On an X11 session the sensor reads the X server, not the devices: the emulated wheel
// gives nothing, XTest input does.
TEST_F(SensorOnEmulatedDevices, AnX11SessionStillReadsTheXServer) {
  display_ = std::make_unique<Xvfb>();
  ASSERT_TRUE(display_->started());
  EmulatedDevice& mouse = add(mouseDescription("Emulated Mouse"), 1);
  Display* injector = xtest::openInjector(display_->display().c_str());
  ASSERT_NE(injector, nullptr);
  for (const auto& session : std::vector<std::vector<std::string>>{
           {"XDG_SESSION_TYPE=x11"}, {"XDG_SESSION_TYPE=wayland", "ACTIVITY_SENSOR_INPUT=x11"}}) {
    startSensor(session);
    std::optional<json> record;
    for (int attempt = 0; attempt < 50 && !record; ++attempt) {
      xtest::moveBy(injector, 1, 0);
      xtest::sync(injector);
      record = reader_->next(100ms);
    }
    ASSERT_TRUE(record) << session.back();
    EXPECT_EQ((*record)["type"], "mouse");
    while (reader_->next(150ms)) {
    }
    wheelClick(mouse, 1);
    EXPECT_TRUE(reader_->silentFor(300ms)) << session.back();
  }
  xtest::closeInjector(injector);
}

}  // namespace
}  // namespace activity_sensor::testing

// umockdev sends a device's uevents through its own preload library, so the tests run under
// it too: they start again with it when it is not loaded yet. Children get it only when a
// test asks (child_process.cpp).
int main(int argc, char** argv) {
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    std::string value = "libumockdev-preload.so.0";
    if (preload != nullptr && *preload != '\0') value += std::string(":") + preload;
    setenv("LD_PRELOAD", value.c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = asan != nullptr ? asan : "";
    setenv("ASAN_OPTIONS",
           (options.empty() ? "" : options + ":").append("verify_asan_link_order=0").c_str(), 1);
    execv("/proc/self/exe", argv);
    std::perror("exec");
    return 2;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
