#include "tap_driver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

#include "capture.h"
#include "fake_input.h"

namespace activity_sensor {
namespace {

using testing::captureFd;
using testing::captureStdout;
using testing::parseRecords;

constexpr double kStart = 1'766'000'000'000.0;

TEST(EventMask, SetsOneBitPerTypeBelow64) {
  struct Case {
    std::initializer_list<std::uint32_t> types;
    std::uint64_t mask;
  };
  const Case cases[] = {
      {{10, 5, 6, 7, 22, 27}, 0x84004E0}, {{}, 0}, {{64}, 0}, {{0xFFFFFFFF}, 0}, {{5, 5}, 0x20},
      {{0, 63, 100}, 0x8000000000000001},
  };
  for (const Case& c : cases) EXPECT_EQ(eventMask(c.types), c.mask);
}

TEST(Callback, WithoutUserInformationReturnsTheEventAndDoesNothing) {
  resetFakeInput();
  InputEvent event{{10, 10}, 1, 1};
  std::string out = captureStdout([&] {
    for (std::uint32_t type : {kEventMouseMoved, kEventScrollWheel, kEventKeyDown}) {
      EXPECT_EQ(callback(nullptr, type, &event, nullptr), &event);
    }
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(fakeInput().clockReads, 0);
  EXPECT_EQ(fakeInput().locationReads, 0);
}

TEST(Callback, ReturnsTheSameEventForEveryType) {
  resetFakeInput();
  ActivityState state;
  InputEvent event{{10, 10}, 1, 1};
  // 0xFFFFFFFF ends the process; SensorMain's tests show it.
  captureStdout([&] {
    for (std::uint32_t type : {5u, 6u, 7u, 10u, 11u, 22u, 27u, 0xFFFFFFFEu}) {
      EXPECT_EQ(callback(nullptr, type, &event, &state), &event) << type;
    }
  });
  EXPECT_EQ(event.location.x, 10);
  EXPECT_EQ(event.verticalDelta, 1);
}

class SensorMain : public ::testing::Test {
 protected:
  void SetUp() override {
    resetFakeInput();
    fakeInput().displays = {Rect{{0, 0}, 1920, 1080}};
  }

  // Runs sensorMain; returns its status with what it wrote to both streams.
  int run(std::string& out, std::string& err) {
    int status = -1;
    err = captureFd(2, [&] { out = captureStdout([&] { status = sensorMain(); }); });
    return status;
  }
};

TEST_F(SensorMain, ARefusedTapGivesTheFailureMessageAndStatus2) {
  fakeInput().refuseTap = true;
  std::string out;
  std::string err;
  EXPECT_EQ(run(out, err), 2);
  EXPECT_EQ(err, "Unable to create macOS event tap. Check Accessibility permission.\n");
  EXPECT_EQ(err.size(), 66u);
  EXPECT_EQ(out, "");
  EXPECT_FALSE(fakeInput().sourceAdded);
  EXPECT_EQ(fakeInput().runLoopRuns, 0);
}

TEST_F(SensorMain, InstallsAListenOnlySessionTapWithTheStateAsUserInformation) {
  std::string out;
  std::string err;
  EXPECT_EQ(run(out, err), 0);
  ASSERT_TRUE(fakeInput().tapRequest);
  const TapRequest& request = *fakeInput().tapRequest;
  EXPECT_EQ(request.location, 1u);
  EXPECT_EQ(request.placement, 0u);
  EXPECT_EQ(request.options, 1u);
  EXPECT_EQ(request.mask, 0x84004E0u);
  EXPECT_EQ(request.callback, &callback);
  EXPECT_NE(request.userInfo, nullptr);
  EXPECT_TRUE(fakeInput().sourceAdded);
  EXPECT_EQ(fakeInput().enableCalls, 1);
  EXPECT_EQ(fakeInput().runLoopRuns, 1);
  EXPECT_TRUE(fakeInput().tapReleased);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
}

// The probe makes the sensor's own tap and lets it go, without running it; standard output
// stays empty either way and the status says whether the sensor could run. Without the
// permission it makes no tap at all, since making one may put the question to the user.
TEST_F(SensorMain, TheProbeCreatesAndReleasesTheTapAndTellsByItsStatus) {
  struct Case {
    bool listenAccess;
    bool refuse;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {true, false, 0, "{\"backend\":\"fake\"}\n"},
      {true, true, 2, "{\"backend\":\"fake\",\"reason\":\"the fake refuses its tap\"}\n"},
      {false, false, 2,
       "{\"backend\":\"fake\",\"reason\":\"the permission to observe input is not granted\"}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    resetFakeInput();
    fakeInput().listenAccess = c.listenAccess;
    fakeInput().refuseTap = c.refuse;
    int status = -1;
    std::string out;
    const std::string err =
        captureFd(2, [&] { out = captureStdout([&] { status = probeMain(); }); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(fakeInput().accessQueries, 1);
    EXPECT_EQ(fakeInput().tapRequest.has_value(), c.listenAccess);
    if (fakeInput().tapRequest) {
      EXPECT_EQ(fakeInput().tapRequest->mask, 0x84004E0u);
    }
    EXPECT_EQ(fakeInput().tapReleased, c.status == 0);
    EXPECT_EQ(fakeInput().runLoopRuns, 0);
    EXPECT_FALSE(fakeInput().sourceAdded);
  }
}

TEST_F(SensorMain, EventsFlowAsRecordsUntilTheRunLoopReturns) {
  fakeInput().script = {
      {kEventMouseMoved, InputEvent{{960, 540}}, kStart},
      {kEventMouseMoved, InputEvent{{1000, 540}}, kStart + 10},  // throttled
      {kEventKeyDown, InputEvent{}, kStart + 20},
      {11, InputEvent{}, kStart + 30},  // key up: not in the mask
      {kEventScrollWheel, InputEvent{{}, -3, 0}, kStart + 40},
  };
  std::string out;
  std::string err;
  EXPECT_EQ(run(out, err), 0);
  const auto records = parseRecords(out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]["type"], "mouse");
  EXPECT_EQ(records[0]["roughCursor"], nlohmann::json::parse(R"({"x":0,"y":0})"));
  EXPECT_EQ(records[1]["type"], "keyboard");
  EXPECT_EQ(records[2]["type"], "scroll");
  EXPECT_EQ(records[2]["scrollDirection"], "down");
  EXPECT_EQ(fakeInput().deliveredEvents, 4);
  EXPECT_EQ(fakeInput().replacedEvents, 0);
  EXPECT_EQ(err, "");
}

TEST_F(SensorMain, ATapSwitchedOffForSlownessIsSwitchedOnAgainAndRecordsGoOn) {
  fakeInput().script = {
      {kEventKeyDown, InputEvent{}, kStart},
      {kEventTapDisabledByTimeout, InputEvent{}, kStart + 100},
      {kEventKeyDown, InputEvent{}, kStart + 200},
      {kEventTapDisabledByTimeout, InputEvent{}, kStart + 300},
      {kEventScrollWheel, InputEvent{{}, 1, 0}, kStart + 400},
  };
  std::string out;
  std::string err;
  EXPECT_EQ(run(out, err), 0);
  const auto records = parseRecords(out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["type"], "keyboard");
  EXPECT_EQ(records[2]["type"], "scroll");
  EXPECT_EQ(fakeInput().enableCalls, 3);
  EXPECT_TRUE(fakeInput().tapEnabled);
  EXPECT_EQ(fakeInput().replacedEvents, 0);
  EXPECT_EQ(err, "");
}

TEST_F(SensorMain, ATapSwitchedOffByUserInputWithThePermissionKeptIsSwitchedOnAgain) {
  fakeInput().script = {
      {kEventKeyDown, InputEvent{}, kStart},
      {kEventTapDisabledByUserInput, InputEvent{}, kStart + 100},
      {kEventKeyDown, InputEvent{}, kStart + 200},
      {kEventTapDisabledByUserInput, InputEvent{}, kStart + 300},
      {kEventScrollWheel, InputEvent{{}, 1, 0}, kStart + 400},
  };
  std::string out;
  std::string err;
  EXPECT_EQ(run(out, err), 0);
  const auto records = parseRecords(out);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1]["type"], "keyboard");
  EXPECT_EQ(records[2]["type"], "scroll");
  EXPECT_EQ(fakeInput().accessQueries, 2);
  EXPECT_EQ(fakeInput().enableCalls, 3);
  EXPECT_TRUE(fakeInput().tapEnabled);
  EXPECT_EQ(err, "");
}

// Without the permission, or when the tap will not go on again, a switch by user input ends
// the sensor as a missing permission does; the records before it are kept.
TEST_F(SensorMain, ATapSwitchedOffByUserInputThatCannotGoOnEndsTheProcessWithStatus2) {
  struct Case {
    const char* name;
    bool listenAccess;
    bool tapStaysOff;
    int enableCallsBeforeTheEnd;
  };
  for (const Case& c :
       {Case{"permission taken away", false, false, 1}, Case{"tap stays off", true, true, 2}}) {
    SCOPED_TRACE(c.name);
    resetFakeInput();
    fakeInput().displays = {Rect{{0, 0}, 1920, 1080}};
    fakeInput().listenAccess = c.listenAccess;
    fakeInput().tapStaysOff = c.tapStaysOff;
    fakeInput().script = {
        {kEventKeyDown, InputEvent{}, kStart},
        {kEventTapDisabledByUserInput, InputEvent{}, kStart + 100},
        {kEventKeyDown, InputEvent{}, kStart + 200},
    };
    // The process that ends is a child; what it wrote to standard output is kept in a file,
    // with the enable calls it made as the last line.
    const std::string outPath =
        ::testing::TempDir() + "tap_switched_off_by_user." + std::to_string(getpid()) + ".out";
    EXPECT_EXIT(
        {
          const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
          if (out < 0 || dup2(out, STDOUT_FILENO) < 0) std::_Exit(100);
          std::atexit([] {
            std::printf("enableCalls %d\n", fakeInput().enableCalls);
            std::fflush(stdout);
          });
          sensorMain();
          std::_Exit(101);
        },
        ::testing::ExitedWithCode(2),
        "^Unable to create macOS event tap\\. Check Accessibility permission\\.\n$");
    std::ifstream written(outPath, std::ios::binary);
    const std::string out{std::istreambuf_iterator<char>(written), {}};
    std::remove(outPath.c_str());
    const std::string lastLine = "enableCalls " + std::to_string(c.enableCallsBeforeTheEnd) + "\n";
    ASSERT_TRUE(out.ends_with(lastLine)) << out;
    const auto records = parseRecords(out.substr(0, out.size() - lastLine.size()));
    ASSERT_EQ(records.size(), 1u) << out;
    EXPECT_EQ(records[0]["type"], "keyboard");
  }
}

}  // namespace
}  // namespace activity_sensor
