// libinput-flood: whole-process CPU of activity-sensor's libinput backend against a bare
// libinput listener (libinput-count), both reading the same emulated devices (umockdev):
// 20,000 relative motions with a key and a wheel click after every 100, at up to 10 kHz. Prints the
// median of a few rounds and the ratio.
//
//   libinput-flood <activity-sensor> <libinput-count> [motions] [rounds]
#include <fcntl.h>
#include <linux/input.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "emulated_devices.h"

using namespace std::chrono_literals;
using activity_sensor::testing::ChildProcess;
using activity_sensor::testing::DeviceTestbed;
using activity_sensor::testing::EmulatedDevice;
using activity_sensor::testing::SpawnOptions;

namespace {

// Seconds the process has run on a CPU.
double cpuSeconds(pid_t pid) {
  std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  stats >> ns;
  return ns / 1e9;
}

// The pseudo-terminal behind an emulated node is no evdev queue: when the reader falls
// behind and it fills, a read can end inside an event, which a real device never does, and
// libinput then gives the device up. So a frame goes only while little is queued (what the
// node holds is read through a descriptor of its own, which reads nothing), at most one
// every 100 us (a 10 kHz mouse, ten times a gaming mouse's rate).
class Queue {
 public:
  explicit Queue(const std::string& node)
      : fd_(open(node.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK)) {}
  ~Queue() {
    if (fd_ >= 0) close(fd_);
  }
  // False when the reader has stopped reading.
  bool waitUntilLow() const {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (;;) {
      int queued = 0;
      if (fd_ < 0 || ioctl(fd_, FIONREAD, &queued) != 0 || queued < 1024) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(50us);
    }
  }

 private:
  int fd_;
};

bool flood(EmulatedDevice& mouse, const Queue& mouseQueue, EmulatedDevice& keyboard,
           const Queue& keyboardQueue, int motions) {
  for (int i = 1; i <= motions; ++i) {
    if (!mouseQueue.waitUntilLow()) return false;
    mouse.send(EV_REL, REL_X, (i % 2) != 0 ? 3 : -3);
    mouse.send(EV_REL, REL_Y, 1);
    mouse.sync();
    std::this_thread::sleep_for(100us);
    if (i % 100 == 0) {
      if (!keyboardQueue.waitUntilLow()) return false;
      keyboard.send(EV_KEY, KEY_A, 1);
      keyboard.sync();
      keyboard.send(EV_KEY, KEY_A, 0);
      keyboard.sync();
      mouse.send(EV_REL, REL_WHEEL, 1);
      mouse.send(EV_REL, REL_WHEEL_HI_RES, 120);
      mouse.sync();
    }
  }
  return true;
}

// Negative when the listener stopped reading.
double measure(DeviceTestbed& testbed, EmulatedDevice& mouse, EmulatedDevice& keyboard,
               const std::string& program, int motions) {
  const Queue mouseQueue(testbed.nodeTarget(mouse));
  const Queue keyboardQueue(testbed.nodeTarget(keyboard));
  SpawnOptions options;
  options.environment = testbed.programEnvironment();
  options.environment.push_back("XDG_SESSION_TYPE=wayland");
  ChildProcess listener({program}, options);
  std::this_thread::sleep_for(700ms);  // devices opened
  const double before = cpuSeconds(listener.pid());
  if (!flood(mouse, mouseQueue, keyboard, keyboardQueue, motions)) {
    listener.signal(SIGKILL);
    return -1;
  }
  // Done once the listener has read everything: its CPU time stands still.
  double after = cpuSeconds(listener.pid());
  for (;;) {
    std::this_thread::sleep_for(200ms);
    const double now = cpuSeconds(listener.pid());
    if (now == after) break;
    after = now;
  }
  listener.signal(SIGTERM);
  listener.waitFor(2s);
  return after - before;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <activity-sensor> <libinput-count> [motions] [rounds]\n",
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
  const int motions = argc > 3 ? std::atoi(argv[3]) : 20000;
  const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
  DeviceTestbed testbed;
  using activity_sensor::testing::keyboardDescription;
  using activity_sensor::testing::mouseDescription;
  EmulatedDevice& keyboard = testbed.add(keyboardDescription("Flood Keyboard"), 0);
  EmulatedDevice& mouse = testbed.add(mouseDescription("Flood Mouse"), 1);

  std::vector<double> sensor;
  std::vector<double> bare;
  for (int round = 0; round < rounds; ++round) {
    sensor.push_back(measure(testbed, mouse, keyboard, argv[1], motions));
    bare.push_back(measure(testbed, mouse, keyboard, argv[2], motions));
    if (sensor.back() < 0 || bare.back() < 0) {
      std::fprintf(stderr, "libinput-flood: a listener stopped reading its devices\n");
      return 1;
    }
  }
  const double s = median(sensor);
  const double b = median(bare);
  std::printf("%d emulated motions (+ %d keys and wheel clicks), median of %d rounds\n", motions,
              motions / 100, rounds);
  std::printf("%-18s %12s\n", "listener", "CPU seconds");
  std::printf("%-18s %12.4f\n", "activity-sensor", s);
  std::printf("%-18s %12.4f\n", "libinput-count", b);
  std::printf("CPU  activity-sensor / libinput-count: %.2f\n", s / b);
  return 0;
}
