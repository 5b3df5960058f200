// The built activity-sensor on a private Xvfb with two monitors, read as a host reads it,
// with an XTest connection to inject input. Shared by the X11 process tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "child_process.h"
#include "xtest_input.h"
#include "xvfb.h"

namespace activity_sensor::testing {

inline const std::string kSensor = ACTIVITY_SENSOR_PATH;

std::set<std::string> keysOf(const nlohmann::json& record);

// Reads the sensor's standard output as a host does, a line at a time, and checks the
// framing of every line: one compact JSON object, then exactly one 0x0A.
class RecordReader {
 public:
  explicit RecordReader(int fd) : fd_(fd) {}

  std::optional<nlohmann::json> next(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Nothing more arrives within `quiet`.
  bool silentFor(std::chrono::milliseconds quiet);
  const std::string& pending() const { return pending_; }

 private:
  int fd_;
  std::string pending_;
};

// The sensor writing into a plain pipe whose one reader is `cat`, a process of its own that
// a test can kill as a host dies; the test reads the records from cat's output.
struct PipedSensor {
  std::unique_ptr<ChildProcess> reader;
  std::unique_ptr<ChildProcess> sensor;
};
PipedSensor startPipedSensor(SpawnOptions sensorOptions);

class SensorOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startSensor(bool ignoreSigpipe = false);
  // Moves the pointer until the sensor reports it, which shows that it is listening. The
  // first report is the sensor's first mouse record.
  nlohmann::json firstMouseRecord();
  nlohmann::json nextRecord();

  std::unique_ptr<Xvfb> server_;
  Display* injector_ = nullptr;
  std::unique_ptr<ChildProcess> sensor_;
  std::unique_ptr<RecordReader> reader_;
};

}  // namespace activity_sensor::testing
