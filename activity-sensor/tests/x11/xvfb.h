// A private X server for one test: Xvfb on a display it finds free itself, kept alive when
// its last client leaves (-noreset) so that user-defined monitors stay.
#pragma once

#include <memory>
#include <string>

#include "child_process.h"

namespace activity_sensor::testing {

class Xvfb {
 public:
  // Starts the server with one screen of this size; check started().
  explicit Xvfb(const std::string& screen = "3200x1200x24");
  ~Xvfb();  // ends the server in order

  bool started() const { return !display_.empty(); }
  // ":N"
  const std::string& display() const { return display_; }
  // Defines a RandR monitor, e.g. ("A", 0, 100, 1280, 1024, "screen"); output "none" for
  // one without an output. The first monitor that takes the output "screen" replaces the
  // server's own monitor for it.
  bool setMonitor(const std::string& name, int x, int y, int width, int height,
                  const std::string& output);
  // Ends the server at once, as a crash would.
  void kill();

 private:
  std::unique_ptr<ChildProcess> server_;
  std::string display_;
};

}  // namespace activity_sensor::testing
