// libinput-batch-wait: the wait between two reads that the sensor's rules give for the
// devices of seat0, found as the sensor finds them. Prints it in ms once the devices are
// open and again whenever a device comes or goes, and ends at SIGTERM.
#include <libinput.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "batch_pace.h"
#include "device_link.h"
#include "seat_listener.h"

using seat_listener::stopRequested;

int main() {
  udev* devices = udev_new();
  libinput* context = seat_listener::openSeat0(devices);
  if (context == nullptr) return 1;
  seat_listener::stopOnSigterm();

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
