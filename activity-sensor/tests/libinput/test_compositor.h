// A compositor just big enough for the sensor's settings reader: on its own thread, on a
// socket in a private runtime directory, it advertises a seat with a keyboard that announces
// the repeat controls, and outputs with their modes and logical positions (xdg-output).
#pragma once

#include <wayland-server.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace activity_sensor::testing {

struct TestOutput {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class TestCompositor {
 public:
  TestCompositor(int repeatRate, int repeatDelayMs, std::vector<TestOutput> outputs);
  TestCompositor(const TestCompositor&) = delete;
  TestCompositor& operator=(const TestCompositor&) = delete;
  ~TestCompositor();

  bool started() const { return display_ != nullptr; }
  // XDG_RUNTIME_DIR and WAYLAND_DISPLAY for a client.
  std::vector<std::string> clientEnvironment() const;
  // Clients that bound the seat's keyboard.
  int keyboards() const { return keyboards_.load(); }

  int repeatRate() const { return repeatRate_; }
  int repeatDelayMs() const { return repeatDelayMs_; }
  const std::vector<TestOutput>& outputs() const { return outputs_; }
  std::atomic<int>& keyboardCount() { return keyboards_; }

 private:
  int repeatRate_;
  int repeatDelayMs_;
  std::vector<TestOutput> outputs_;
  std::string runtimeDir_;
  std::string socketPath_;
  wl_display* display_ = nullptr;
  int stopFd_ = -1;
  wl_event_source* stopSource_ = nullptr;
  std::atomic<int> keyboards_{0};
  std::thread thread_;
};

}  // namespace activity_sensor::testing
