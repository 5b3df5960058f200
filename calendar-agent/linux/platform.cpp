// The agent's platform on Linux: a serial main queue on the main thread, the wall and
// monotonic clocks, calendar-day arithmetic in the C library's local zone, and plain
// unbuffered file and stream I/O.
#include "../src/platform.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <uuid/uuid.h>

#include "dialog.h"
#include "host_watch.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct MainQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Task> ready;
  // Delayed tasks by deadline; the sequence number keeps equal deadlines in posting order.
  std::map<std::pair<Clock::time_point, std::uint64_t>, Task> delayed;
  std::uint64_t sequence = 0;
};

MainQueue& mainQueue() {
  static MainQueue queue;
  return queue;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readAll(int fd) {
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

void setUpApplication() {}
void createAnchorWindow() {}
void activateApplication() {}

void runMainLoop() {
  MainQueue& q = mainQueue();
  std::unique_lock lock(q.mutex);
  while (true) {
    const auto now = Clock::now();
    while (!q.delayed.empty() && q.delayed.begin()->first.first <= now) {
      q.ready.push_back(std::move(q.delayed.begin()->second));
      q.delayed.erase(q.delayed.begin());
    }
    if (!q.ready.empty()) {
      Task task = std::move(q.ready.front());
      q.ready.pop_front();
      lock.unlock();
      if (task) task();
      lock.lock();
      continue;
    }
    if (q.delayed.empty()) {
      q.changed.wait(lock);
    } else {
      q.changed.wait_until(lock, q.delayed.begin()->first.first);
    }
  }
}

void endProcess(int status) {
  calendar_linux::endOpenDialog();
  _exit(status);
}

void postToMainQueue(Task task) {
  MainQueue& q = mainQueue();
  {
    std::lock_guard lock(q.mutex);
    q.ready.push_back(std::move(task));
  }
  q.changed.notify_one();
}

void postToMainQueueAfter(double seconds, Task task) {
  MainQueue& q = mainQueue();
  const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(clamped));
  {
    std::lock_guard lock(q.mutex);
    q.delayed.emplace(std::make_pair(deadline, q.sequence++), std::move(task));
  }
  q.changed.notify_one();
}

double currentInstant() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::optional<double> addCalendarDays(double instant, std::int64_t days) {
  if (!std::isfinite(instant) || std::fabs(instant) > 1e17) return std::nullopt;
  const double whole = std::floor(instant);
  const double fraction = instant - whole;
  const auto t = static_cast<std::time_t>(whole);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  if (days > INT_MAX - tm.tm_mday || days < INT_MIN + tm.tm_mday) return std::nullopt;
  tm.tm_mday += static_cast<int>(days);
  tm.tm_isdst = -1;
  tm.tm_wday = -1;  // set by mktime on success only
  const std::time_t result = std::mktime(&tm);
  if (tm.tm_wday < 0) return std::nullopt;
  return static_cast<double>(result) + fraction;
}

std::string randomUuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

bool systemVersionAtLeast(int, int, int) { return true; }

std::optional<std::string> readWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  auto bytes = readAll(fd);
  close(fd);
  return bytes;
}

std::string readStandardInput() { return readAll(STDIN_FILENO).value_or(std::string()); }

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  // The response holds event titles: a new file is the user's alone. An existing file is
  // replaced in place and keeps the mode its owner gave it.
  calendar_linux::responseBegins();
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes.data(), bytes.size());
  return close(fd) == 0 && written;
}

void writeStandardOutput(const std::string& bytes) {
  // A host that stopped reading must not turn a dropped response into death by signal: the
  // agent still ends with its own status. Nothing is started after this write.
  signal(SIGPIPE, SIG_IGN);
  calendar_linux::responseBegins();
  writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

}  // namespace platform
