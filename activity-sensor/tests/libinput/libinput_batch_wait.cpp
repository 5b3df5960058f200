// libinput-batch-wait: the wait between two reads that the sensor's rules give for the
// devices of seat0, found as the sensor finds them. Prints it in ms once the devices are
// open and again whenever a device comes or goes, and ends at SIGTERM.
#include <fcntl.h>
#include <libinput.h>
#include <libudev.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "batch_pace.h"
#include "device_link.h"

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

  activity_sensor::BatchPace pace;
  bool first = true;
  pollfd wait{libinput_get_fd(context), POLLIN, 0};
  while (!stopRequested) {
    libinput_dispatch(context);
    bool changed = first;
    while (libinput_event* event = libinput_get_event(context)) {
      const auto type = libinput_event_get_type(event);
      changed =
          changed || type == LIBINPUT_EVENT_DEVICE_ADDED || type == LIBINPUT_EVENT_DEVICE_REMOVED;
      activity_sensor::followDevices(pace, event);
      libinput_event_destroy(event);
    }
    if (changed) {
      std::printf("%g\n", activity_sensor::batchMs(pace));
      std::fflush(stdout);
      first = false;
    }
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
  }
  libinput_unref(context);
  udev_unref(devices);
  return 0;
}
