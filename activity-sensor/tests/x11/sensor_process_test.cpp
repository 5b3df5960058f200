// The built activity-sensor as a host runs it, on a private Xvfb with two monitors, with
// input injected through XTest.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sensor_fixture.h"

namespace activity_sensor::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Compared byte for byte with standard error; its 66 bytes include the line feed.
const std::string kTapFailureMessage =
    "Unable to create macOS event tap. Check Accessibility permission.\n";

// Longer than the 80 ms mouse emit interval.
constexpr auto kPastThrottle = 120ms;

// Monitors A and B side by side, not aligned at the top, inside a taller screen: their
// union is (0, 100) to (3200, 1200).
constexpr double kUnionX = 0;
constexpr double kUnionY = 100;
constexpr double kUnionWidth = 3200;
constexpr double kUnionHeight = 1100;

// Times the process has given up or lost the processor.
long contextSwitches(pid_t pid) {
  // The status file has a voluntary and a nonvoluntary count, both matched below and added up.
  // They belong to the main thread. For a process that is gone the file does not open and the
  // result is 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  long total = 0;
  std::string line;
  while (std::getline(status, line)) {
    if (line.find("ctxt_switches:") != std::string::npos) {
      total += std::stol(line.substr(line.find(':') + 1));
    }
  }
  return total;
}

// Map the union linearly to -1 to 1. The middle of A, (640, 612), gives x = 2 * 640 / 3200 - 1 =
// -0.6 and y = 2 * 512 / 1100 - 1, about -0.07. Points outside the union give values beyond the
// range, so callers clamp.
double roughX(double x) { return 2 * (x - kUnionX) / kUnionWidth - 1; }
double roughY(double y) { return 2 * (y - kUnionY) / kUnionHeight - 1; }

TEST_F(SensorOnXvfb, FirstMouseRecordHasTheFloorSpeedAndExactlyItsKeys) {
  // Milliseconds since the epoch, the same scale as the record's "at". The checks below allow a
  // second before this moment and a minute after it.
  const double before =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  startSensor();
  const json record = firstMouseRecord();
  EXPECT_EQ(keysOf(record), (std::set<std::string>{"type", "at", "roughCursor", "mouseSpeed"}));
  EXPECT_EQ(record["type"], "mouse");
  EXPECT_EQ(record["mouseSpeed"].get<double>(), 0.05);
  EXPECT_GE(record["at"].get<double>(), before - 1000);
  EXPECT_LE(record["at"].get<double>(), before + 60'000);
  EXPECT_EQ(keysOf(record["roughCursor"]), (std::set<std::string>{"x", "y"}));
}

TEST_F(SensorOnXvfb, TwoMotionsLessThan80MsApartGiveOneRecord) {
  startSensor();
  firstMouseRecord();
  // Waits out the interval begun by the last record, so that the first of the two motions is
  // reported at once and the second falls inside the new interval.
  std::this_thread::sleep_for(kPastThrottle);
  xtest::moveBySteps(injector_, 40, 0, 2);
  xtest::sync(injector_);
  const json record = nextRecord();
  EXPECT_EQ(record["type"], "mouse");
  // The quiet time is well over 80 ms, so the second motion must not be reported late either.
  EXPECT_TRUE(reader_->silentFor(300ms));
}

// Raw motion is asked of the server only from shortly before each interval ends; the first
// motion after the interval must still make the next record.
TEST_F(SensorOnXvfb, SteadyMotionGivesARecordAtTheFirstMotionAfterEachInterval) {
  startSensor();
  firstMouseRecord();
  constexpr auto kPace = 4ms;
  std::vector<double> times;
  const auto end = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < end) {
    xtest::moveBy(injector_, 1, 0);
    std::this_thread::sleep_for(kPace);
    while (auto record = reader_->next(0ms)) times.push_back((*record)["at"].get<double>());
  }
  xtest::sync(injector_);
  while (auto record = reader_->next(200ms)) times.push_back((*record)["at"].get<double>());
  // At 80 to 90 ms a record, 1200 ms hold about 13 to 15 records; ten leaves room for a slow
  // machine.
  ASSERT_GE(times.size(), 10u);
  // The gaps come from the sensor's own timestamps, so the moment at which the test reads a record
  // does not affect them.
  std::vector<double> gaps;
  for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
  // The lower bound holds for every gap, while the upper bound below is put on the median, so that
  // a few scheduling delays do not fail the test.
  EXPECT_GE(*std::min_element(gaps.begin(), gaps.end()), 80);
  // A motion comes every 4 ms (and a little more, with the test's own sleeps).
  std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
  EXPECT_LE(gaps[gaps.size() / 2], 80 + 4 + 6);
}

// Between inputs the sensor waits on its connection without a timer.
TEST_F(SensorOnXvfb, AnIdleSensorDoesNotWake) {
  startSensor();
  firstMouseRecord();
  ASSERT_TRUE(xtest::pressKey(injector_, "a"));
  xtest::sync(injector_);
  // Longer than the server's default repeat delay of 660 ms, so the key has begun to repeat before
  // it is released. The motion that follows starts a mouse interval as well, and the sensor must
  // be fully at rest after both.
  std::this_thread::sleep_for(700ms);
  ASSERT_TRUE(xtest::releaseKey(injector_, "a"));
  xtest::moveBy(injector_, 5, 0);
  xtest::sync(injector_);
  // Reads until 300 ms pass without a record, which outlasts the mouse interval, so that leftover
  // work is not counted below.
  while (reader_->next(300ms)) {
  }
  const long before = contextSwitches(sensor_->pid());
  std::this_thread::sleep_for(1s);
  // A process blocked for the whole second is never switched in or out, so the count must be
  // equal, not merely close.
  EXPECT_EQ(contextSwitches(sensor_->pid()), before);
}

TEST_F(SensorOnXvfb, RoughCursorAtKnownPointsOfEachMonitor) {
  startSensor();
  firstMouseRecord();
  struct Case {
    const char* name;
    int x;
    int y;
  };
  // The corners are the last pixels inside the monitors: x = 3199 gives 0.999375, not 1. The point
  // above both has y = 10, which maps to about -1.16 and must be reported as -1.
  const Case cases[] = {
      {"middle of A", 640, 612},       {"middle of B", 2240, 660},
      {"top left of A", 0, 100},       {"bottom right of B", 3199, 1199},
      {"right edge of A", 1279, 1123}, {"above both: clamped", 2000, 10},
  };
  for (const Case& c : cases) {
    // Without this pause the move could fall into the interval of the previous record and give no
    // record of its own.
    std::this_thread::sleep_for(kPastThrottle);
    xtest::moveTo(injector_, c.x, c.y);
    xtest::sync(injector_);
    const json record = nextRecord();
    ASSERT_EQ(record["type"], "mouse") << c.name;
    EXPECT_NEAR(record["roughCursor"]["x"].get<double>(), std::clamp(roughX(c.x), -1.0, 1.0), 1e-12)
        << c.name;
    EXPECT_NEAR(record["roughCursor"]["y"].get<double>(), std::clamp(roughY(c.y), -1.0, 1.0), 1e-12)
        << c.name;
  }
}

TEST_F(SensorOnXvfb, ASpeedFromTheDistanceToTheLastRecord) {
  startSensor();
  firstMouseRecord();
  std::this_thread::sleep_for(kPastThrottle);
  // Puts the last reported position at the left edge, so that the distance of the next move is
  // known. The record is read here only to keep it from being taken for the next one.
  xtest::moveTo(injector_, 0, 600);
  xtest::sync(injector_);
  nextRecord();
  std::this_thread::sleep_for(kPastThrottle);
  xtest::moveTo(injector_, 3199, 600);
  xtest::sync(injector_);
  // 3199 points in little more than 120 ms: far above the ceiling.
  EXPECT_EQ(nextRecord()["mouseSpeed"].get<double>(), 1.5);
  std::this_thread::sleep_for(kPastThrottle);
  // One point after more than 120 ms is so slow that the speed falls back to the floor, whatever
  // the speed before it was.
  xtest::moveBy(injector_, 1, 0);
  xtest::sync(injector_);
  EXPECT_EQ(nextRecord()["mouseSpeed"].get<double>(), 0.05);
}

TEST_F(SensorOnXvfb, WheelUpDownLeftRightAndClicksWithoutMovement) {
  startSensor();
  firstMouseRecord();
  // The plain clicks go first: a record for one of them would be read in place of the first scroll
  // record and fail the check of its keys.
  xtest::clickButton(injector_, 1);
  xtest::clickButton(injector_, 3);
  xtest::clickButton(injector_, 2);
  struct Case {
    unsigned button;
    const char* direction;
  };
  // Buttons 4 to 7 are the wheel's in X. The horizontal ones, 6 and 7, are reported as up and down
  // too.
  const Case cases[] = {{4, "up"}, {5, "down"}, {6, "up"}, {7, "down"}};
  // All four clicks are sent before anything is read, so each must keep its own record, in order,
  // however close together they come.
  for (const Case& c : cases) xtest::clickButton(injector_, c.button);
  xtest::sync(injector_);
  for (const Case& c : cases) {
    const json record = nextRecord();
    EXPECT_EQ(keysOf(record),
              (std::set<std::string>{"type", "at", "scrollIntensity", "scrollDirection"}))
        << record.dump();
    EXPECT_EQ(record["type"], "scroll") << c.button;
    EXPECT_EQ(record["scrollIntensity"].get<double>(), 0.2) << c.button;
    EXPECT_EQ(record["scrollDirection"], c.direction) << c.button;
  }
  EXPECT_TRUE(reader_->silentFor(200ms));
}

TEST_F(SensorOnXvfb, DragsWithAnyButtonAreMouseRecords) {
  startSensor();
  firstMouseRecord();
  // Button 8 lies beyond the wheel buttons. A record for a press would be read before the motion's
  // and fail the type check.
  for (unsigned button : {1u, 3u, 2u, 8u}) {
    std::this_thread::sleep_for(kPastThrottle);
    xtest::pressButton(injector_, button);
    xtest::moveBy(injector_, 5, 5);
    xtest::releaseButton(injector_, button);
    xtest::sync(injector_);
    const json record = nextRecord();
    EXPECT_EQ(record["type"], "mouse") << button;
    EXPECT_EQ(keysOf(record), (std::set<std::string>{"type", "at", "roughCursor", "mouseSpeed"}));
  }
}

TEST_F(SensorOnXvfb, ThreeKeysGiveRatesHalfOneAndOneAndAHalf) {
  startSensor();
  firstMouseRecord();
  for (int i = 0; i < 3; ++i) xtest::typeKey(injector_);
  xtest::sync(injector_);
  // Each key-down adds 0.5 while the typing window lasts: one key gives 0.5, two 1.0, three 1.5.
  // Halves are exact in binary, so plain equality works.
  for (double rate : {0.5, 1.0, 1.5}) {
    const json record = nextRecord();
    EXPECT_EQ(keysOf(record), (std::set<std::string>{"type", "at", "rate"})) << record.dump();
    EXPECT_EQ(record["type"], "keyboard");
    EXPECT_EQ(record["rate"].get<double>(), rate);
  }
  // Key releases give nothing.
  EXPECT_TRUE(reader_->silentFor(200ms));
}

TEST_F(SensorOnXvfb, EveryLineIsOneJsonObjectEndingInOneLineFeed) {
  startSensor();
  firstMouseRecord();
  for (int round = 0; round < 5; ++round) {
    xtest::typeKey(injector_);
    // The five rounds use buttons 4, 5, 6, 7 and 4 again. With one key, one scroll and one motion
    // each, they make the 15 lines expected at the end.
    xtest::clickButton(injector_, 4 + round % 4);
    xtest::moveBy(injector_, 7, 3);
    xtest::sync(injector_);
    // Lets the mouse interval pass, so that the motion of the next round gets a record too.
    std::this_thread::sleep_for(kPastThrottle);
  }
  // Nothing has been read since the first record. Ending the sensor first closes its end of the
  // pipe, so that readAll finds the end of the output and the last line can be checked for its
  // line feed.
  sensor_->signal(SIGTERM);
  ASSERT_TRUE(sensor_->waitFor(5s));
  const std::string rest = readAll(sensor_->stdoutFd(), 2s);
  // The reader may already hold bytes that followed the last line it returned, so they go in front
  // of the rest.
  const std::string all = reader_->pending() + rest;
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');
  size_t lines = 0;
  for (size_t start = 0; start < all.size();) {
    const size_t end = all.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = all.substr(start, end - start);
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_TRUE(json::parse(line, nullptr, false).is_object()) << line;
    start = end + 1;
    ++lines;
  }
  EXPECT_GE(lines, 15u);
}

TEST_F(SensorOnXvfb, KillingTheServerEndsTheSensorPromptlyWithStatus0) {
  startSensor();
  firstMouseRecord();
  // Xlib ends the calling process when its server connection breaks, so the test gives up its own
  // connection before the kill. The null pointer keeps TearDown from closing it again.
  xtest::closeInjector(injector_);
  injector_ = nullptr;
  server_->kill();
  const auto status = sensor_->waitFor(5s);
  ASSERT_TRUE(status) << "the sensor lives on without its server";
  EXPECT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // The loss of the server must leave no error text behind either.
  EXPECT_EQ(readAll(sensor_->stderrFd(), 1s), "");
}

// Once its reader has gone nobody reads another record: the sensor ends at once, with no
// input at all, as a write to the gone reader would end it, also when the parent left
// SIGPIPE ignored.
TEST_F(SensorOnXvfb, ASensorWhoseReaderIsKilledEndsWithoutInput) {
  for (bool ignoreSigpipe : {false, true}) {
    SCOPED_TRACE(ignoreSigpipe ? "SIGPIPE left ignored by the parent" : "default SIGPIPE");
    SpawnOptions options;
    options.display = server_->display();
    options.captureOutput = true;
    options.ignoreSigpipe = ignoreSigpipe;
    PipedSensor piped = startPipedSensor(options);
    // Handing the sensor to the fixture lets firstMouseRecord watch whether it still runs, while
    // the records are read from cat's output.
    sensor_ = std::move(piped.sensor);
    reader_ = std::make_unique<RecordReader>(piped.reader->stdoutFd());
    firstMouseRecord();
    piped.reader->signal(SIGKILL);
    // Once cat has been reaped its read end is closed for certain, so the wait below measures the
    // sensor alone.
    ASSERT_TRUE(piped.reader->waitFor(5s));
    // Generous, for a busy machine: the point is that it ends with no input to write.
    const auto status = sensor_->waitFor(10s);
    ASSERT_TRUE(status) << "the sensor still runs 10 s after its reader's death";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit status " << WEXITSTATUS(*status);
    // An ignored SIGPIPE is inherited through exec, yet the sensor must end by that signal in both
    // rounds and not by an ordinary exit.
    EXPECT_EQ(WTERMSIG(*status), SIGPIPE);
  }
}

// A display number that no server answers on. Servers started for tests take the lowest
// free numbers, far below these.
std::string unusedDisplay() {
  // Draws from 20000 to 29999 until a connection fails. The number is not reserved, only found
  // without a server at that moment.
  std::mt19937 random(std::random_device{}());
  for (;;) {
    const std::string display = ":" + std::to_string(20000 + random() % 10000);
    Display* connection = xtest::openInjector(display.c_str());
    if (connection == nullptr) return display;
    xtest::closeInjector(connection);
  }
}

TEST(SensorWithoutDisplay, PrintsTheTapFailureMessageAndExitsWith2) {
  struct Case {
    const char* name;
    std::optional<std::string> display;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"no DISPLAY", std::nullopt, {}},
      {"a display without a server", unusedDisplay(), {}},
      {"arguments change nothing", std::nullopt, {"--help", "-v"}},
  };
  for (const Case& c : cases) {
    SpawnOptions options;
    options.display = c.display;
    options.captureOutput = true;
    std::vector<std::string> argv{kSensor};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess sensor(argv, options);
    // Reading to the end of standard error also waits for the sensor to finish, since its exit
    // closes the pipe.
    const std::string err = readAll(sensor.stderrFd(), 10s);
    const std::string out = readAll(sensor.stdoutFd(), 1s);
    const auto status = sensor.waitFor(10s);
    ASSERT_TRUE(status) << c.name;
    EXPECT_TRUE(WIFEXITED(*status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(*status), 2) << c.name;
    EXPECT_EQ(err, kTapFailureMessage) << c.name;
    EXPECT_EQ(err.size(), 66u) << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
}

}  // namespace
}  // namespace activity_sensor::testing
