/* A host's frameless window, for the drag tests: a top-level window without decorations whose
 * _NET_WM_PID is the given pid. With --grab its owner selects button presses, so that a
 * press in it gives the owner the implicit pointer grab, as a toolkit's window does.
 * Prints the window's XID once it is mapped, then keeps it until standard input closes.
 *
 * usage: drag-test-window PID [--grab] [--at X Y]
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: drag-test-window PID [--grab] [--at X Y]\n");
    return 2;
  }
  long pid = strtol(argv[1], NULL, 10);
  int grab = 0, x = 100, y = 100;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--grab") == 0) {
      grab = 1;
    } else if (strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
      x = atoi(argv[i + 1]);
      y = atoi(argv[i + 2]);
      i += 2;
    }
  }

  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "drag-test-window: cannot open display\n");
    return 1;
  }
  Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 300, 200, 0, 0, 0x3366cc);
  long events = StructureNotifyMask;
  if (grab) events |= ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  XSelectInput(display, window, events);

  XSizeHints hints = {0};
  hints.flags = USPosition | USSize;
  hints.x = x;
  hints.y = y;
  hints.width = 300;
  hints.height = 200;
  XSetWMNormalHints(display, window, &hints);
  XStoreName(display, window, "drag-test-window");

  /* _MOTIF_WM_HINTS: flags = decorations, decorations = none. */
  long motif[5] = {2, 0, 0, 0, 0};
  Atom motifHints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, window, motifHints, motifHints, 32, PropModeReplace,
                  (unsigned char*)motif, 5);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, (unsigned char*)&pid, 1);

  /* A window manager still starting up may drop the map request: ask again until mapped. */
  int mapped = 0;
  while (!mapped) {
    XMapWindow(display, window);
    XFlush(display);
    struct pollfd wait = {ConnectionNumber(display), POLLIN, 0};
    for (int waited = 0; !mapped && waited < 10; ++waited) {
      while (!mapped && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        mapped = event.type == MapNotify && event.xmap.window == window;
      }
      if (!mapped) poll(&wait, 1, 50);
    }
  }
  printf("%lu\n", (unsigned long)window);
  fflush(stdout);

  struct pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
