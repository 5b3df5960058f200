#include "input_wait.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <ctime>

#include "record_output.h"

namespace activity_sensor {
namespace {

timespec toTimespec(double ms) {
  const double whole = std::floor(ms / 1000);
  timespec span{};
  span.tv_sec = static_cast<time_t>(whole);
  span.tv_nsec = static_cast<long>((ms - whole * 1000) * 1e6);
  if (span.tv_nsec >= 1'000'000'000) span.tv_nsec = 999'999'999;
  return span;
}

// Standard output; no longer watched once it is found not to be open.
int outputFd = STDOUT_FILENO;

}  // namespace

double steadyClockMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

bool waitForInput(std::span<pollfd> watched, std::optional<double> waitMs) {
  // The backends watch two descriptors at most.
  std::array<pollfd, 4> all{};
  if (watched.size() + 1 > all.size()) return false;
  for (std::size_t i = 0; i < watched.size(); ++i) all[i] = watched[i];
  pollfd& output = all[watched.size()];
  output = pollfd{outputFd, 0, 0};
  const timespec span = toTimespec(std::max(0.0, waitMs.value_or(0)));
  const int ready = ppoll(all.data(), watched.size() + 1, waitMs ? &span : nullptr, nullptr);
  if (ready < 0) {
    for (pollfd& fd : watched) fd.revents = 0;
    return errno == EINTR;
  }
  for (std::size_t i = 0; i < watched.size(); ++i) watched[i].revents = all[i].revents;
  if (output.revents & POLLNVAL) {
    outputFd = -1;
  } else if (output.revents & (POLLERR | POLLHUP)) {
    endForClosedReader();
  }
  return true;
}

void sleepUntil(double ms) {
  const timespec at = toTimespec(ms);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

}  // namespace activity_sensor
