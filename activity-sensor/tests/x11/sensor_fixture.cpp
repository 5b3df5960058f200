/*
 * Brings up a fresh Xvfb with two monitors, runs the sensor against it and turns the sensor's
 * output into checked JSON records. SetUp prepares the server and the injecting connection; a test
 * then starts the sensor, which also creates the reader, and waits for the first mouse record
 * before sending input that counts. Bytes collect in the reader's pending text and leave it one
 * line at a time.
 */
#include "sensor_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace activity_sensor::testing {

using namespace std::chrono_literals;
using nlohmann::json;

std::set<std::string> keysOf(const json& record) {
  std::set<std::string> keys;
  for (const auto& item : record.items()) keys.insert(item.key());
  return keys;
}

// The buffer is searched before the clock is looked at, so a line already read is returned even
// when the timeout is zero.
std::optional<json> RecordReader::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto end = pending_.find('\n');
    if (end != std::string::npos) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      EXPECT_FALSE(line.empty()) << "a blank line";
      EXPECT_EQ(line.find_first_of(" \r\t"), std::string::npos) << "not compact: " << line;
      // Parsing without exceptions turns malformed text into a discarded value, which is no
      // object: the check below fails, and the value is still returned.
      json record = json::parse(line, nullptr, false);
      EXPECT_TRUE(record.is_object()) << "not one JSON object: " << line;
      return record;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    // readAll may wait out its whole timeout, so short slices of 20 ms let a complete line be
    // returned soon after it arrives.
    pending_ += readAll(fd_, std::min(left, std::chrono::milliseconds(20)));
  }
}

bool RecordReader::silentFor(std::chrono::milliseconds quiet) {
  if (auto extra = next(quiet)) {
    ADD_FAILURE() << "unexpected record " << extra->dump();
    return false;
  }
  return true;
}

PipedSensor startPipedSensor(SpawnOptions sensorOptions) {
  PipedSensor piped;
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC) != 0) return piped;
  SpawnOptions readerOptions;
  readerOptions.captureOutput = true;
  readerOptions.stdinFd = ends[0];
  piped.reader = std::make_unique<ChildProcess>(std::vector<std::string>{"cat"}, readerOptions);
  sensorOptions.stdoutFd = ends[1];
  piped.sensor = std::make_unique<ChildProcess>(std::vector<std::string>{kSensor}, sensorOptions);
  // The reader holds the only read end, the sensor the only write end.
  close(ends[0]);
  // A write end left open here would keep cat from ever seeing the end of its input.
  close(ends[1]);
  return piped;
}

void SensorOnXvfb::SetUp() {
  server_ = std::make_unique<Xvfb>();
  ASSERT_TRUE(server_->started()) << "Xvfb did not start";
  ASSERT_TRUE(server_->setMonitor("A", 0, 100, 1280, 1024, "screen"));
  ASSERT_TRUE(server_->setMonitor("B", 1280, 120, 1920, 1080, "none"));
  injector_ = xtest::openInjector(server_->display().c_str());
  ASSERT_NE(injector_, nullptr);
  // On monitor B, away from its edges: the up to 100 steps of firstMouseRecord reach x = 1700 at
  // most.
  xtest::moveTo(injector_, 1600, 600);
  xtest::sync(injector_);
}

void SensorOnXvfb::TearDown() {
  if (injector_ != nullptr) xtest::closeInjector(injector_);
  injector_ = nullptr;
}

void SensorOnXvfb::startSensor(bool ignoreSigpipe) {
  SpawnOptions options;
  options.display = server_->display();
  options.captureOutput = true;
  options.ignoreSigpipe = ignoreSigpipe;
  sensor_ = std::make_unique<ChildProcess>(std::vector<std::string>{kSensor}, options);
  reader_ = std::make_unique<RecordReader>(sensor_->stdoutFd());
}

json SensorOnXvfb::firstMouseRecord() {
  // Motion sent before the sensor listens gives no record, hence the repeated small moves.
  for (int attempt = 0; attempt < 100; ++attempt) {
    xtest::moveBy(injector_, 1, 0);
    xtest::sync(injector_);
    if (auto record = reader_->next(100ms)) {
      // A later priming move may have been reported too; it is not part of the test.
      while (reader_->next(150ms)) {
      }
      return *record;
    }
    if (!sensor_->running()) break;
  }
  ADD_FAILURE() << "the sensor reported no mouse movement";
  return json{};
}

json SensorOnXvfb::nextRecord() {
  auto record = reader_->next();
  if (!record) {
    ADD_FAILURE() << "no record";
    return json{};
  }
  return *record;
}

}  // namespace activity_sensor::testing
