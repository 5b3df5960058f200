#include "access.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "host_watch.h"
#include "paths.h"
#include "vdir.h"

#include "../src/store.h"

namespace calendar_linux {
namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view blanks = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::int64_t statusFromDecision(std::string_view content) {
  const std::string_view word = trimmed(content);
  if (word == "full") return store::statusFullAccess;
  if (word == "write-only") return store::statusWriteOnly;
  if (word == "denied") return store::statusDenied;
  if (word == "restricted") return store::statusRestricted;
  return store::statusNotDetermined;
}

std::int64_t recordedStatus() {
  const auto content = readRegularFile(accessDecisionPath(), 4096);
  return content ? statusFromDecision(*content) : store::statusNotDetermined;
}

std::optional<std::string> recordDecision(const std::string& word) {
  const std::string directory = agentStateDirectory();
  const std::string path = accessDecisionPath();
  if (!makeDirectories(directory)) return std::strerror(errno) + (" (" + directory + ")");
  const auto hold = holdOffHostEnd();
  const std::string temporary = directory + "/.calendar-access." + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno) + (" (" + temporary + ")");
  const bool written = writeAll(fd, word + "\n") && fsync(fd) == 0;
  const int writeError = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = written ? errno : writeError;
    unlink(temporary.c_str());
    return std::strerror(error) + (" (" + path + ")");
  }
  return std::nullopt;
}

AskingTurn::~AskingTurn() {
  if (fd >= 0) close(fd);  // the lock goes with its last descriptor
}

AskingTurn waitForTurnToAsk() {
  // Without a lock (a state directory that cannot be written, a file system without flock)
  // the agent still asks: a second question is better than none.
  if (!makeDirectories(agentStateDirectory())) return AskingTurn();
  const std::string path = accessDecisionPath() + ".lock";
  // Close-on-exec: the dialog must not hold the turn after its agent has gone.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600);
  if (fd < 0) return AskingTurn();
  AskingTurn turn(fd);
  int locked = -1;
  while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (locked != 0) return AskingTurn();
  return turn;
}

}  // namespace calendar_linux
