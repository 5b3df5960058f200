// libinput-cursor: the sensor's rough reckoning of the pointer, made by a plain libinput
// listener that reads every event of seat0 the moment it comes, one at a time: where the
// sensor's cursor must be however it batches its reads. Prints "ready" once the devices are
// open and, at SIGTERM, the cursor as "x y" on the one nominal display that the sensor
// assumes without a compositor or an X server.
#include <libinput.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "pointer_position.h"
#include "seat_listener.h"

using seat_listener::stopRequested;

int main() {
  using activity_sensor::Point;
  // The backend's kNominalDisplay.
  const std::vector<activity_sensor::Rect> monitors{{{0, 0}, 1920, 1080}};
  udev* devices = udev_new();
  libinput* context = seat_listener::openSeat0(devices);
  if (context == nullptr) return 1;
  seat_listener::stopOnSigterm();

  Point cursor = activity_sensor::startingPoint(monitors);
  bool ready = false;
  pollfd wait{libinput_get_fd(context), POLLIN, 0};
  while (!stopRequested) {
    libinput_dispatch(context);
    while (libinput_event* event = libinput_get_event(context)) {
      if (libinput_event_get_type(event) == LIBINPUT_EVENT_POINTER_MOTION) {
        auto* pointer = libinput_event_get_pointer_event(event);
        cursor = activity_sensor::movedBy(cursor, libinput_event_pointer_get_dx(pointer),
                                          libinput_event_pointer_get_dy(pointer), monitors);
      }
      libinput_event_destroy(event);
    }
    if (!ready) {
      std::puts("ready");
      std::fflush(stdout);
      ready = true;
    }
    if (poll(&wait, 1, -1) < 0 && errno != EINTR) break;
  }
  std::printf("%.17g %.17g\n", cursor.x, cursor.y);
  libinput_unref(context);
  udev_unref(devices);
  return 0;
}
