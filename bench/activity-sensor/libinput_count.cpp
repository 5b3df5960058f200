// libinput-count: the least a libinput listener can do. Reads every device of seat0 through
// libinput's udev backend, as the sensor does, and counts the events. Prints the count on
// standard error when it gets SIGTERM.
#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

int openReadOnly(const char* path, int flags, void*) {
  const int fd = open(path, (flags & ~O_ACCMODE) | O_RDONLY | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

void closeDevice(int fd, void*) { close(fd); }

constexpr libinput_interface kAccess{openReadOnly, closeDevice};

void discardLog(libinput*, libinput_log_priority, const char*, va_list) {}

}  // namespace

int main() {
  udev* devices = udev_new();
  libinput* context = libinput_udev_create_context(&kAccess, nullptr, devices);
  if (context == nullptr) return 1;
  libinput_log_set_handler(context, discardLog);
  if (libinput_udev_assign_seat(context, "seat0") != 0) return 1;

  struct sigaction action {};
  action.sa_handler = requestStop;
  sigaction(SIGTERM, &action, nullptr);

  unsigned long long events = 0;
  pollfd wait{libinput_get_fd(context), POLLIN, 0};
  while (!stopRequested) {
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
    libinput_dispatch(context);
    while (libinput_event* event = libinput_get_event(context)) {
      ++events;
      libinput_event_destroy(event);
    }
  }
  std::fprintf(stderr, "%llu\n", events);
  libinput_unref(context);
  udev_unref(devices);
  return 0;
}
