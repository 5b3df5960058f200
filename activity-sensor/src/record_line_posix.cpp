// The record line's write on a POSIX system: one writev of the text and its line feed.
#include <poll.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "record_output.h"

namespace activity_sensor {
namespace {

bool waitUntilWritable(int fd) {
  pollfd watched{fd, POLLOUT, 0};
  for (;;) {
    if (poll(&watched, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

// Also when the broken-pipe signal was left ignored or blocked by the parent: a sensor that
// nobody reads must not live on.
void endForClosedReader() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  raise(SIGPIPE);
  _exit(128 + SIGPIPE);
}

void writeRecordLine(int fd, std::string_view json) {
  static const char lineFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(json.data()), json.size()},
                    {const_cast<char*>(&lineFeed), 1}};
  iovec* next = parts;
  int remaining = 2;
  while (remaining > 0) {
    const ssize_t written = writev(fd, next, remaining);
    if (written < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      if ((error == EAGAIN || error == EWOULDBLOCK) && waitUntilWritable(fd)) continue;
      if (error == EPIPE) endForClosedReader();
      return;
    }
    if (written == 0) return;
    // Skip what went out, then go on with the rest of a part written in part.
    auto done = static_cast<std::size_t>(written);
    while (remaining > 0 && done >= next->iov_len) {
      done -= next->iov_len;
      ++next;
      --remaining;
    }
    if (remaining > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + done;
      next->iov_len -= done;
    }
  }
}

}  // namespace activity_sensor
