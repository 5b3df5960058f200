// libinput-flood: whole-process cost of activity-sensor's libinput backend against a bare
// libinput listener (libinput-count), both reading the same emulated devices (umockdev), in
// five scenarios, each run for every listener in turn, a few rounds:
//   flood    20,000 relative motions with a key and a wheel click after every 100, at up
//            to 10,000 a second (a frame, then 100 us);
//   125, 1000, 8000   a mouse moving at that many frames a second for 10 s, and a key every
//            100 ms (typing at 10 keys a second) beside it;
//   typing   a key every 100 ms for 10 s, and nothing else.
// Each scenario plugs in a mouse of its own, on USB with the polling interval of a real
// mouse at its rate (the flood's at the fastest), since the sensor's batches follow it.
// Prints, per scenario, the median CPU time of each (what the process spent on a CPU, not
// the wall clock, which a busy machine stretches), their ratio, the peak resident size of
// each, the largest lag between a key press and the sensor's record of it, and the most
// events that waited in the sensor's mouse node at once: what a real mouse would hold in the
// kernel's queue for the sensor, whose 128 places (127 usable) fill when the sensor reads too
// seldom. Exits with 1 when the sensor misses its CPU target at 1,000 frames a second or on
// the flood.
//
//   libinput-flood <activity-sensor> <libinput-count> [rounds] [scenario...]
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "emulated_devices.h"

using namespace std::chrono_literals;
using activity_sensor::testing::ChildProcess;
using activity_sensor::testing::DeviceTestbed;
using activity_sensor::testing::EmulatedDevice;
using activity_sensor::testing::NodeQueue;
using activity_sensor::testing::readAll;
using activity_sensor::testing::SpawnOptions;

namespace {

// Most CPU the sensor may take against the bare listener, at 1,000 frames a second and on
// the flood.
constexpr double kCpuTarget = 0.35;
constexpr int kEventBytes = sizeof(input_event);
// What waits of a mouse's events for one reader: the kernel's 128 places less one.
constexpr int kMouseQueueEvents = 127;
constexpr int kMotionFrameEvents = 3;

// Seconds the process has run on a CPU.
double cpuSeconds(pid_t pid) {
  std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  stats >> ns;
  return ns / 1e9;
}

long peakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

double wallMs() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Scenario {
  std::string name;
  int framesPerSecond = 0;  // 0: the flood, or typing alone
  bool mouse = true;
  // The mouse's USB polling interval, which the sensor's batches follow: the one of a real
  // mouse at that rate, and the fastest for the flood, which goes beyond any.
  std::string usbInterval = "1ms";
};

struct Devices {
  EmulatedDevice& mouse;
  EmulatedDevice& keyboard;
  const NodeQueue& mouseQueue;
  const NodeQueue& keyboardQueue;
};

// The pseudo-terminal behind an emulated node is no evdev queue: when the reader falls
// behind and its 4,095 bytes fill, a read can end inside an event, which a real device never
// does, and libinput then gives the device up. So the flood holds a frame back while the
// node is nearly full. False when the reader has stopped reading.
bool waitUntilLow(const NodeQueue& queue) {
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  for (;;) {
    const int queued = queue.bytes();
    if (queued < 3600) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50us);
  }
}

struct Sent {
  std::vector<double> keysAt;  // wall clock of each key press
  int peakQueuedEvents = 0;    // in the mouse node
  int overflows = 0;           // frames a real mouse's queue would have lost
  bool stalled = false;
};

void pressKey(Devices& devices, Sent& sent) {
  sent.keysAt.push_back(wallMs());
  devices.keyboard.send(EV_MSC, MSC_SCAN, KEY_A);
  devices.keyboard.send(EV_KEY, KEY_A, 1);
  devices.keyboard.sync();
  devices.keyboard.send(EV_MSC, MSC_SCAN, KEY_A);
  devices.keyboard.send(EV_KEY, KEY_A, 0);
  devices.keyboard.sync();
}

void motion(EmulatedDevice& mouse, int i) {
  mouse.send(EV_REL, REL_X, (i % 2) != 0 ? 3 : -3);
  mouse.send(EV_REL, REL_Y, (i % 4) < 2 ? 1 : -1);
  mouse.sync();
}

Sent flood(Devices& devices, int motions) {
  Sent sent;
  for (int i = 1; i <= motions && !sent.stalled; ++i) {
    if (!waitUntilLow(devices.mouseQueue)) sent.stalled = true;
    motion(devices.mouse, i);
    std::this_thread::sleep_for(100us);
    if (i % 100 == 0) {
      if (!waitUntilLow(devices.keyboardQueue)) sent.stalled = true;
      pressKey(devices, sent);
      devices.mouse.send(EV_REL, REL_WHEEL, 1);
      devices.mouse.send(EV_REL, REL_WHEEL_HI_RES, 120);
      devices.mouse.sync();
    }
  }
  return sent;
}

// Frames on a fixed schedule, as a mouse reports; a sender that was held up goes on from
// where it is rather than catching up in a burst, which no mouse sends.
Sent paced(Devices& devices, const Scenario& scenario, std::chrono::seconds length) {
  Sent sent;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + length;
  auto nextKey = start + 50ms;
  const auto period = scenario.framesPerSecond > 0
                          ? std::chrono::nanoseconds(1'000'000'000 / scenario.framesPerSecond)
                          : std::chrono::nanoseconds(100ms);
  auto next = start;
  for (int i = 1; next < end && !sent.stalled; ++i) {
    std::this_thread::sleep_until(next);
    const auto now = std::chrono::steady_clock::now();
    if (scenario.mouse) {
      const int queued = devices.mouseQueue.bytes() / kEventBytes;
      sent.peakQueuedEvents = std::max(sent.peakQueuedEvents, queued);
      // Where a real mouse's queue would be full the frame is lost, as the kernel loses it
      // (which also keeps the node's 4,095 bytes from filling).
      if (queued + kMotionFrameEvents > kMouseQueueEvents) {
        ++sent.overflows;
      } else {
        motion(devices.mouse, i);
      }
    }
    if (now >= nextKey) {
      pressKey(devices, sent);
      nextKey += 100ms;
    }
    next = std::max(next + period, now);
  }
  return sent;
}

struct Measured {
  double cpu = 0;
  long peakKb = 0;
  std::optional<double> maxKeyLagMs;
  int peakQueuedEvents = 0;
  int overflows = 0;
  bool failed = false;
};

// The largest lag between a key press and its keyboard record: the records come in the
// order of the presses, one each.
std::optional<double> maxKeyLag(const std::string& output, const std::vector<double>& keysAt) {
  std::optional<double> lag;
  std::size_t key = 0;
  for (std::size_t start = 0; start < output.size() && key < keysAt.size();) {
    const std::size_t end = output.find('\n', start);
    if (end == std::string::npos) break;
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.find("\"type\":\"keyboard\"") == std::string::npos) continue;
    const std::size_t at = line.find("\"at\":");
    if (at == std::string::npos) continue;
    const double recordedAt = std::strtod(line.c_str() + at + 5, nullptr);
    lag = std::max(lag.value_or(0.0), recordedAt - keysAt[key++]);
  }
  return lag;
}

Measured measure(DeviceTestbed& testbed, Devices& devices, const std::string& program,
                 const Scenario& scenario, int motions) {
  SpawnOptions options;
  options.captureOutput = true;
  options.environment = testbed.programEnvironment();
  options.environment.push_back("XDG_SESSION_TYPE=wayland");
  ChildProcess listener({program}, options);
  std::this_thread::sleep_for(700ms);  // devices opened
  Measured result;
  const double before = cpuSeconds(listener.pid());
  std::string output;
  std::thread reader([&] { output = readAll(listener.stdoutFd(), 60s); });
  const Sent sent = scenario.framesPerSecond == 0 && scenario.mouse ? flood(devices, motions)
                                                                    : paced(devices, scenario, 10s);
  // Done once the listener has read everything: its CPU time stands still.
  double after = cpuSeconds(listener.pid());
  for (;;) {
    std::this_thread::sleep_for(200ms);
    const double now = cpuSeconds(listener.pid());
    if (now == after) break;
    after = now;
  }
  result.cpu = after - before;
  result.peakKb = peakResidentKb(listener.pid());
  result.peakQueuedEvents = sent.peakQueuedEvents;
  result.overflows = sent.overflows;
  result.failed = sent.stalled;
  listener.signal(SIGTERM);
  listener.waitFor(2s);
  reader.join();
  result.maxKeyLagMs = maxKeyLag(output, sent.keysAt);
  return result;
}

template <typename Field>
double median(const std::vector<Measured>& runs, Field field) {
  std::vector<double> values;
  for (const Measured& run : runs) values.push_back(static_cast<double>(field(run)));
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <activity-sensor> <libinput-count> [rounds] "
                 "[flood|125|1000|8000|typing]...\n",
                 argv[0]);
    return 2;
  }
  // umockdev announces devices through its own preload library.
  const char* preload = std::getenv("LD_PRELOAD");
  if (preload == nullptr || std::strstr(preload, "libumockdev-preload") == nullptr) {
    setenv("LD_PRELOAD", "libumockdev-preload.so.0", 1);
    execv("/proc/self/exe", argv);
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<Scenario> scenarios;
  const std::vector<Scenario> all{{"flood", 0, true, "125us"},
                                  {"125", 125, true, "8ms"},
                                  {"1000", 1000, true, "1ms"},
                                  {"8000", 8000, true, "125us"},
                                  {"typing", 0, false, "1ms"}};
  for (int i = 4; i < argc; ++i) {
    for (const Scenario& scenario : all) {
      if (scenario.name == argv[i]) scenarios.push_back(scenario);
    }
  }
  if (scenarios.empty()) scenarios = all;
  constexpr int kFloodMotions = 20000;

  DeviceTestbed testbed;
  using activity_sensor::testing::keyboardDescription;
  using activity_sensor::testing::mouseDescription;
  auto keyboardOnUsb = keyboardDescription("Flood Keyboard");
  keyboardOnUsb.usbInterval = "1ms";
  EmulatedDevice& keyboard = testbed.add(keyboardOnUsb, 0);
  const NodeQueue keyboardQueue(testbed.nodeTarget(keyboard));

  std::printf(
      "median of %d rounds; flood: %d motions (+ %d keys and wheel clicks); paced: 10 s "
      "with a key every 100 ms\n",
      rounds, kFloodMotions, kFloodMotions / 100);
  std::printf("%-8s %10s %10s %6s %10s %10s %6s %9s %7s %9s\n", "scenario", "sensor s", "bare s",
              "CPU", "sensor KB", "bare KB", "RSS", "key lag", "queued", "lost");
  bool met = true;
  int mouseNumber = 1;
  for (const Scenario& scenario : scenarios) {
    // A mouse of its own for each scenario: the sensor's batches follow the one plugged in.
    auto mouseOnUsb = mouseDescription("Flood Mouse");
    mouseOnUsb.usbInterval = scenario.usbInterval;
    EmulatedDevice& mouse = testbed.add(mouseOnUsb, mouseNumber++);
    const NodeQueue mouseQueue(testbed.nodeTarget(mouse));
    Devices devices{mouse, keyboard, mouseQueue, keyboardQueue};
    std::vector<Measured> sensor;
    std::vector<Measured> bare;
    for (int round = 0; round < rounds; ++round) {
      sensor.push_back(measure(testbed, devices, argv[1], scenario, kFloodMotions));
      bare.push_back(measure(testbed, devices, argv[2], scenario, kFloodMotions));
      if (sensor.back().failed || bare.back().failed) {
        std::fprintf(stderr, "libinput-flood: a listener stopped reading its devices\n");
        return 1;
      }
    }
    const double s = median(sensor, [](const Measured& m) { return m.cpu; });
    const double b = median(bare, [](const Measured& m) { return m.cpu; });
    const double sKb = median(sensor, [](const Measured& m) { return m.peakKb; });
    const double bKb = median(bare, [](const Measured& m) { return m.peakKb; });
    double lag = 0;
    int queued = 0;
    int lost = 0;
    int bareLost = 0;
    for (const Measured& run : sensor) {
      lag = std::max(lag, run.maxKeyLagMs.value_or(0));
      queued = std::max(queued, run.peakQueuedEvents);
      lost += run.overflows;
    }
    for (const Measured& run : bare) bareLost += run.overflows;
    std::printf("%-8s %10.4f %10.4f %6.2f %10.0f %10.0f %6.2f %7.2fms %7d %4d/%-4d\n",
                scenario.name.c_str(), s, b, s / b, sKb, bKb, sKb / bKb, lag, queued, lost,
                bareLost);
    if ((scenario.name == "flood" || scenario.name == "1000") && s / b > kCpuTarget) met = false;
    testbed.remove(mouse);
  }
  std::printf(
      "key lag: the largest of every round; queued: the most events that waited in the "
      "sensor's mouse node at once (a real mouse's queue holds 127); lost: the frames "
      "that such a queue would have lost, sensor/bare, all rounds\n");
  std::printf("CPU target activity-sensor / libinput-count <= %.2f at 1000 and on the flood: %s\n",
              kCpuTarget, met ? "met" : "MISSED");
  return met ? 0 : 1;
}
