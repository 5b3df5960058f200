// Child processes for the process tests: the sensor as a host starts it (pipes on standard
// output and error, a chosen environment and SIGPIPE disposition), Xvfb, xrandr.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace activity_sensor::testing {

struct SpawnOptions {
  // DISPLAY for the child; absent: DISPLAY removed from the environment.
  std::optional<std::string> display;
  bool captureOutput = false;
  bool ignoreSigpipe = false;
  // NAME=VALUE entries added to the environment.
  std::vector<std::string> environment;
  // A descriptor handed to the child as its descriptor 3.
  int descriptor3 = -1;
  // Descriptors handed to the child as its standard input and output, in place of /dev/null
  // and the captured output: one end each of a pipe between two children.
  int stdinFd = -1;
  int stdoutFd = -1;
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();  // kills and reaps a child still running

  pid_t pid() const { return pid_; }
  int stdoutFd() const { return stdout_; }
  int stderrFd() const { return stderr_; }
  void closeStdout();

  // The wait status once the child has ended, or nothing when it runs past the timeout.
  std::optional<int> waitFor(std::chrono::milliseconds timeout);
  bool running();
  void signal(int number);

 private:
  pid_t pid_ = -1;
  int stdout_ = -1;
  int stderr_ = -1;
  std::optional<int> status_;
};

// Everything readable from `fd` until its end or the timeout.
std::string readAll(int fd, std::chrono::milliseconds timeout);

// Runs a command to its end (at most ten seconds); its wait status.
int runCommand(const std::vector<std::string>& argv, const std::optional<std::string>& display);

}  // namespace activity_sensor::testing
