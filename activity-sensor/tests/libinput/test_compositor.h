// A compositor just big enough for the sensor's settings reader: on its own thread, on a
// socket in a private runtime directory, it advertises a seat with a keyboard that announces
// the repeat controls, and outputs with their modes and logical positions (xdg-output). The
// test may change both while clients are connected.
#pragma once

#include <wayland-server.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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

  // Announced at once to every keyboard, or to every client of the output, as a compositor
  // does when the user changes the settings or the layout.
  void setRepeat(int rate, int delayMs);
  void setOutput(std::size_t index, const TestOutput& output);

  // One output global; the handlers reach the compositor through it.
  struct OutputGlobal {
    TestCompositor* compositor = nullptr;
    std::size_t index = 0;
    std::vector<wl_resource*> outputs;
    std::vector<wl_resource*> logical;
  };

  // For the protocol handlers, on the compositor's thread.
  void keyboardBound(wl_resource* keyboard);
  void outputBound(OutputGlobal& global, wl_resource* output);
  void logicalOutputBound(OutputGlobal& global, wl_resource* logical);
  void forget(wl_resource* resource);
  void runPosted();

 private:
  void post(std::function<void()> change);
  void sendRepeat(wl_resource* keyboard) const;
  void sendOutput(const OutputGlobal& global) const;

  int repeatRate_;
  int repeatDelayMs_;
  std::vector<TestOutput> outputs_;
  std::deque<OutputGlobal> globals_;
  std::vector<wl_resource*> keyboardResources_;
  std::string runtimeDir_;
  wl_display* display_ = nullptr;
  int postFd_ = -1;
  wl_event_source* postSource_ = nullptr;
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  bool stopping_ = false;
  std::atomic<int> keyboards_{0};
  std::thread thread_;
};

}  // namespace activity_sensor::testing
