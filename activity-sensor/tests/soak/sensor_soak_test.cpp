// A million synthetic input events into the built sensor on a private Xvfb: motion, drags,
// wheel steps in all four directions and keys, as fast as the server takes them. The sensor
// must keep running, keep its resident memory flat once warm, and write only valid records:
// one per wheel step, one per key-down, and mouse records no closer than the throttle allows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace activity_sensor::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr long totalEvents = 1'000'000;
constexpr long warmUpEvents = 100'000;
constexpr long sampleEvery = 20'000;
// The sensor may fall behind by at most this many events, so that no backlog of unread
// events grows in its memory when the machine is busy.
constexpr long paceEvery = 1'000;
constexpr long rssSlackKb = 1024;

long residentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::set<std::string> keysOf(const json& record) {
  std::set<std::string> keys;
  for (const auto& item : record.items()) keys.insert(item.key());
  return keys;
}

bool within(const json& v, double low, double high) {
  return v.is_number() && v.get<double>() >= low && v.get<double>() <= high;
}

// The reason a line is not a valid record, or an empty text.
std::string problemWith(const std::string& line) {
  if (line.empty() || line.find_first_of(" \r\t") != std::string::npos) return "not compact";
  const json record = json::parse(line, nullptr, false);
  if (!record.is_object()) return "not a JSON object";
  if (!record.contains("at") || !record["at"].is_number() ||
      !std::isfinite(record["at"].get<double>()))
    return "no time";
  const json type = record.value("type", json());
  if (type == "mouse") {
    if (keysOf(record) != std::set<std::string>{"type", "at", "roughCursor", "mouseSpeed"})
      return "mouse keys";
    const json& cursor = record["roughCursor"];
    if (!cursor.is_object() || keysOf(cursor) != std::set<std::string>{"x", "y"} ||
        !within(cursor["x"], -1, 1) || !within(cursor["y"], -1, 1))
      return "rough cursor";
    if (!within(record["mouseSpeed"], 0.05, 1.5)) return "mouse speed";
  } else if (type == "scroll") {
    if (keysOf(record) != std::set<std::string>{"type", "at", "scrollIntensity", "scrollDirection"})
      return "scroll keys";
    if (!within(record["scrollIntensity"], 0.2, 1.5)) return "scroll intensity";
    if (record["scrollDirection"] != "up" && record["scrollDirection"] != "down")
      return "scroll direction";
  } else if (type == "keyboard") {
    if (keysOf(record) != std::set<std::string>{"type", "at", "rate"}) return "keyboard keys";
    if (!within(record["rate"], 0.5, 1e9)) return "rate";
  } else {
    return "type";
  }
  return "";
}

// Reads the sensor's standard output to its end on a thread of its own, checking each line.
class RecordCounter {
 public:
  explicit RecordCounter(int fd) : thread_([this, fd] { run(fd); }) {}
  ~RecordCounter() {
    stop_ = true;
    thread_.join();
  }

  long mouse() const { return mouse_; }
  long scroll() const { return scroll_; }
  long keyboard() const { return keyboard_; }
  long invalid() const { return invalid_; }
  double closestMouseGapMs() const { return closestMouseGapMs_; }
  std::string firstProblem() {
    std::lock_guard<std::mutex> lock(mutex_);
    return firstProblem_;
  }
  long total() const { return mouse_ + scroll_ + keyboard_ + invalid_; }

 private:
  void run(int fd) {
    std::string pending;
    double lastMouseAt = -1;
    while (!stop_) {
      const std::string more = readAll(fd, 2ms);
      pending += more;
      std::size_t begin = 0;
      for (std::size_t end; (end = pending.find('\n', begin)) != std::string::npos;
           begin = end + 1) {
        const std::string line = pending.substr(begin, end - begin);
        const std::string problem = problemWith(line);
        if (!problem.empty()) {
          std::lock_guard<std::mutex> lock(mutex_);
          if (firstProblem_.empty()) firstProblem_ = problem + ": " + line;
          ++invalid_;
          continue;
        }
        const json record = json::parse(line);
        const std::string type = record["type"];
        if (type == "mouse") {
          const double at = record["at"];
          if (lastMouseAt >= 0)
            closestMouseGapMs_ = std::min(closestMouseGapMs_.load(), at - lastMouseAt);
          lastMouseAt = at;
          ++mouse_;
        } else if (type == "scroll") {
          ++scroll_;
        } else {
          ++keyboard_;
        }
      }
      pending.erase(0, begin);
    }
  }

  std::atomic<bool> stop_ = false;
  std::atomic<long> mouse_ = 0, scroll_ = 0, keyboard_ = 0, invalid_ = 0;
  std::atomic<double> closestMouseGapMs_ = 1e300;
  std::mutex mutex_;
  std::string firstProblem_;
  std::thread thread_;
};

TEST(SensorSoak, AMillionEventsKeepTheSensorUpFlatAndValid) {
  Xvfb server;
  ASSERT_TRUE(server.started()) << "Xvfb did not start";
  ASSERT_TRUE(server.setMonitor("A", 0, 100, 1280, 1024, "screen"));
  ASSERT_TRUE(server.setMonitor("B", 1280, 120, 1920, 1080, "none"));
  Display* injector = xtest::openInjector(server.display().c_str());
  ASSERT_NE(injector, nullptr);
  xtest::moveTo(injector, 1600, 600);
  xtest::sync(injector);

  SpawnOptions options;
  options.display = server.display();
  options.captureOutput = true;
  ChildProcess sensor({ACTIVITY_SENSOR_PATH}, options);
  RecordCounter records(sensor.stdoutFd());
  // Listening once a movement is reported.
  for (int attempt = 0; attempt < 100 && records.mouse() == 0; ++attempt) {
    xtest::moveBy(injector, 1, 0);
    xtest::sync(injector);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GT(records.mouse(), 0) << "the sensor reported no movement";
  const long primingMouse = records.mouse();

  std::mt19937 random(11);
  long sent = 0;
  long nextSample = sampleEvery;
  long nextPace = paceEvery;
  long wheelSteps = 0;
  long keyDowns = 0;
  long baselineKb = -1;
  long highestKb = -1;
  std::vector<long> samples;
  const auto began = std::chrono::steady_clock::now();
  // Time spent waiting for the sensor to catch up, when no motion is sent.
  std::chrono::steady_clock::duration paused{};
  while (sent < totalEvents) {
    switch (random() % 10) {
      case 0:
      case 1: {  // a wheel step in one of four directions: press and release
        xtest::clickButton(injector, 4 + random() % 4);
        sent += 2;
        ++wheelSteps;
        break;
      }
      case 2: {  // a key: press and release
        xtest::typeKey(injector);
        sent += 2;
        ++keyDowns;
        break;
      }
      case 3: {  // a short drag with the left or the right button
        const unsigned button = random() % 2 ? 1 : 3;
        xtest::pressButton(injector, button);
        xtest::moveBySteps(injector, static_cast<int>(random() % 9) - 4, 3, 4);
        xtest::releaseButton(injector, button);
        sent += 6;
        break;
      }
      default: {  // plain motion, back and forth so that the pointer stays on the screen
        const int dx = static_cast<int>(random() % 41) - 20;
        const int dy = static_cast<int>(random() % 41) - 20;
        xtest::moveBy(injector, dx, dy);
        xtest::moveBy(injector, -dx, -dy - 3);
        xtest::moveBy(injector, 0, 3);
        sent += 3;
        break;
      }
    }
    if (sent >= nextPace) {
      nextPace += paceEvery;
      xtest::sync(injector);
      const auto pausedAt = std::chrono::steady_clock::now();
      const auto limit = pausedAt + 10s;
      while (records.scroll() + records.keyboard() + records.invalid() < wheelSteps + keyDowns &&
             std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(200us);
      paused += std::chrono::steady_clock::now() - pausedAt;
    }
    if (sent >= nextSample) {
      nextSample += sampleEvery;
      xtest::sync(injector);
      ASSERT_TRUE(sensor.running()) << "the sensor ended after " << sent << " events";
      const long kb = residentKb(sensor.pid());
      samples.push_back(kb);
      if (sent >= warmUpEvents) {
        if (baselineKb < 0) baselineKb = kb;
        highestKb = std::max(highestKb, kb);
      }
    }
  }
  xtest::sync(injector);
  const auto injected = std::chrono::steady_clock::now();

  // Every record arrives: wait until the counts stop changing.
  long seen = -1;
  while (records.total() != seen) {
    seen = records.total();
    std::this_thread::sleep_for(500ms);
  }
  const auto took = std::chrono::duration<double>(injected - began).count();
  std::cout << sent << " events in " << took << " s (" << std::chrono::duration<double>(paused).count()
            << " s of it waiting for the sensor); records: " << records.mouse() << " mouse, "
            << records.scroll() << " scroll, " << records.keyboard() << " keyboard; resident "
            << baselineKb << " kB after warm-up, at most " << highestKb << " kB later\n";

  EXPECT_TRUE(sensor.running()) << "the sensor ended";
  EXPECT_EQ(records.invalid(), 0) << records.firstProblem();
  EXPECT_EQ(records.scroll(), wheelSteps);
  EXPECT_EQ(records.keyboard(), keyDowns);
  // At most one mouse record per 80 ms, and the motion kept them coming.
  EXPECT_GE(records.closestMouseGapMs(), 80.0 - 1e-6);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  EXPECT_LE(records.mouse() - primingMouse, static_cast<long>(seconds * 1000 / 80) + 2);
  // Motion flows only while events are sent, not while the test waits for the sensor, which
  // takes longer on a busy machine.
  const double sending = took - std::chrono::duration<double>(paused).count();
  EXPECT_GE(records.mouse() - primingMouse, static_cast<long>(sending * 1000 / 80 / 2));
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's allocator holds freed memory in quarantine; resident size says nothing.
  std::cout << "resident memory not judged under AddressSanitizer\n";
#else
  EXPECT_LE(highestKb - baselineKb, rssSlackKb) << "resident memory grew after warm-up";
#endif

  xtest::closeInjector(injector);
  sensor.signal(SIGTERM);
  const auto status = sensor.waitFor(10s);
  ASSERT_TRUE(status.has_value()) << "the sensor did not end on SIGTERM";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
}

}  // namespace
}  // namespace activity_sensor::testing
