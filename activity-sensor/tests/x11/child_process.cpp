#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace activity_sensor::testing {
namespace {

bool startsWith(const char* entry, const char* prefix) {
  return std::strncmp(entry, prefix, std::strlen(prefix)) == 0;
}

// The session a test starts the child in is its own, whatever session runs the tests: the
// variables that choose the sensor's input backend, and any preloaded library, come only
// from the options.
bool chosenByTheTest(const char* entry) {
  return startsWith(entry, "DISPLAY=") || startsWith(entry, "WAYLAND_DISPLAY=") ||
         startsWith(entry, "XDG_SESSION_TYPE=") || startsWith(entry, "ACTIVITY_SENSOR_INPUT=") ||
         startsWith(entry, "LD_PRELOAD=");
}

std::vector<std::string> environmentFor(const std::optional<std::string>& display,
                                        const std::vector<std::string>& extra = {}) {
  std::vector<std::string> environment;
  auto overridden = [&](const char* entry) {
    for (const std::string& added : extra) {
      const auto name = added.substr(0, added.find('=') + 1);
      if (startsWith(entry, name.c_str())) return true;
    }
    return false;
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!chosenByTheTest(*entry) && !overridden(*entry)) environment.emplace_back(*entry);
  }
  if (display) environment.push_back("DISPLAY=" + *display);
  environment.insert(environment.end(), extra.begin(), extra.end());
  return environment;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  if (options.captureOutput && (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)) return;
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = environmentFor(options.display, options.environment);
  std::vector<char*> argvPointers = pointers(arguments);
  std::vector<char*> environmentPointers = pointers(environment);

  pid_ = fork();
  if (pid_ == 0) {
    const int devNull = open("/dev/null", O_RDWR);
    dup2(options.stdinFd >= 0 ? options.stdinFd : devNull, 0);
    dup2(options.stdoutFd >= 0 ? options.stdoutFd : options.captureOutput ? out[1] : devNull, 1);
    dup2(options.captureOutput ? err[1] : devNull, 2);
    if (options.descriptor3 == 3) fcntl(3, F_SETFD, 0);
    if (options.descriptor3 >= 0) dup2(options.descriptor3, 3);
    ::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
    execvpe(argvPointers[0], argvPointers.data(), environmentPointers.data());
    _exit(127);
  }
  if (options.captureOutput) {
    close(out[1]);
    close(err[1]);
    stdout_ = out[0];
    stderr_ = err[0];
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    waitFor(std::chrono::seconds(10));
  }
  closeStdout();
  if (stderr_ >= 0) close(stderr_);
}

void ChildProcess::closeStdout() {
  if (stdout_ >= 0) close(stdout_);
  stdout_ = -1;
}

std::optional<int> ChildProcess::waitFor(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = status;
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ChildProcess::running() { return !waitFor(std::chrono::milliseconds(0)); }

void ChildProcess::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::string readAll(int fd, std::chrono::milliseconds timeout) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return text;
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) return text;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

int runCommand(const std::vector<std::string>& argv, const std::optional<std::string>& display) {
  SpawnOptions options;
  options.display = display;
  ChildProcess child(argv, options);
  return child.waitFor(std::chrono::seconds(10)).value_or(-1);
}

}  // namespace activity_sensor::testing
