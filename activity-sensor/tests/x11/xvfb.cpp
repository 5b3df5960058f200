/*
 * Runs Xvfb as a child and learns its display number through a pipe that the child sees as
 * descriptor 3. The display name is set only after a whole line has arrived, so a failed start
 * leaves it empty.
 */
#include "xvfb.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace activity_sensor::testing {

Xvfb::Xvfb(const std::string& screen) {
  int ready[2];
  if (pipe(ready) != 0) return;
  SpawnOptions options;
  options.descriptor3 = ready[1];
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen",
                               "0", screen},
      options);
  // With this copy open, the pipe would not reach its end if Xvfb died early.
  close(ready[1]);
  // Xvfb writes its display number and a line feed once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    const std::string more = readAll(ready[0], std::chrono::milliseconds(50));
    // An empty read alone means only that the server is still starting; the wait ends early only
    // if it has also exited.
    if (more.empty() && !server_->running()) break;
    number += more;
  }
  close(ready[0]);
  const auto end = number.find('\n');
  if (end == std::string::npos || end == 0) return;
  display_ = ":" + number.substr(0, end);
}

Xvfb::~Xvfb() {
  if (server_) {
    server_->signal(SIGTERM);
    server_->waitFor(std::chrono::seconds(5));
  }
}

// For 1280 by 1024 at (0, 100) the geometry is "1280/338x1024/270+0+100"; the integer division
// drops fractions of a millimetre.
bool Xvfb::setMonitor(const std::string& name, int x, int y, int width, int height,
                      const std::string& output) {
  // Physical size in millimetres at 96 dots per inch.
  const std::string geometry = std::to_string(width) + "/" + std::to_string(width * 254 / 960) +
                               "x" + std::to_string(height) + "/" +
                               std::to_string(height * 254 / 960) + "+" + std::to_string(x) + "+" +
                               std::to_string(y);
  return runCommand({"xrandr", "--setmonitor", name, geometry, output}, display_) == 0;
}

void Xvfb::kill() {
  if (server_) {
    server_->signal(SIGKILL);
    server_->waitFor(std::chrono::seconds(10));
  }
}

}  // namespace activity_sensor::testing
