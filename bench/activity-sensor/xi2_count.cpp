// xi2-count: the least an XInput2 raw-event listener can do. Selects the raw events the
// sensor selects (key presses, motion, button presses and releases, master devices, root
// window) and counts them. Prints the count on standard error when it gets SIGTERM or its
// server goes away.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>

namespace {

volatile sig_atomic_t stopRequested = 0;
bool connectionLost = false;

void requestStop(int) { stopRequested = 1; }
int ignoreError(Display*, XErrorEvent*) { return 0; }
int onIOError(Display*) { return 0; }
void onIOErrorExit(Display*, void*) { connectionLost = true; }

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("xi2-count: cannot open the display\n", stderr);
    return 1;
  }
  XSetErrorHandler(ignoreError);
  XSetIOErrorHandler(onIOError);
  XSetIOErrorExitHandler(display, onIOErrorExit, nullptr);
  int opcode = 0;
  int event = 0;
  int error = 0;
  int major = 2;
  int minor = 2;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success) {
    std::fputs("xi2-count: no XInput2\n", stderr);
    return 1;
  }
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawMotion);
  XISetMask(bits, XI_RawButtonPress);
  XISetMask(bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
  XSync(display, False);

  struct sigaction stop {};
  stop.sa_handler = requestStop;
  sigaction(SIGTERM, &stop, nullptr);

  unsigned long count = 0;
  pollfd connection{ConnectionNumber(display), POLLIN, 0};
  while (!stopRequested && !connectionLost) {
    while (!connectionLost && XPending(display) > 0) {
      XEvent xevent;
      XNextEvent(display, &xevent);
      if (xevent.xcookie.type == GenericEvent && xevent.xcookie.extension == opcode) ++count;
    }
    if (poll(&connection, 1, -1) < 0 && errno != EINTR) break;
  }
  std::fprintf(stderr, "%lu\n", count);
  return 0;
}
