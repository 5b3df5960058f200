/* Input and geometry for the drag tests, through XTest. Runs its commands in order:
 *   move-to X Y      the pointer to X Y (absolute)
 *   move-by DX DY    a relative move, which produces raw motion
 *   press | release  the left button
 *   key-down KEYSYM | key-up KEYSYM
 *   origin XID       prints the window's origin in root coordinates: "X Y"
 *   root             prints the root window's XID
 *   destroy XID      destroys the window, as its owner closing it would
 *   wait-wm          waits up to 5 s for a window manager to announce itself
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int windowManagerRunning(Display* display) {
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char* data = NULL;
  Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  int found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                                 &type, &format, &count, &remaining, &data) == Success &&
              count == 1;
  if (data) XFree(data);
  return found;
}

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "drag-test-input: cannot open display\n");
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const char* command = argv[i];
    if (strcmp(command, "move-to") == 0 && i + 2 < argc) {
      XTestFakeMotionEvent(display, -1, atoi(argv[i + 1]), atoi(argv[i + 2]), 0);
      i += 2;
    } else if (strcmp(command, "move-by") == 0 && i + 2 < argc) {
      XTestFakeRelativeMotionEvent(display, atoi(argv[i + 1]), atoi(argv[i + 2]), 0);
      i += 2;
    } else if (strcmp(command, "press") == 0 || strcmp(command, "release") == 0) {
      XTestFakeButtonEvent(display, 1, command[0] == 'p', 0);
    } else if ((strcmp(command, "key-down") == 0 || strcmp(command, "key-up") == 0) &&
               i + 1 < argc) {
      KeyCode key = XKeysymToKeycode(display, XStringToKeysym(argv[++i]));
      XTestFakeKeyEvent(display, key, command[4] == 'd', 0);
    } else if (strcmp(command, "origin") == 0 && i + 1 < argc) {
      Window window = strtoul(argv[++i], NULL, 0), child;
      int x = 0, y = 0;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
      printf("%d %d\n", x, y);
    } else if (strcmp(command, "destroy") == 0 && i + 1 < argc) {
      XDestroyWindow(display, strtoul(argv[++i], NULL, 0));
    } else if (strcmp(command, "root") == 0) {
      printf("%lu\n", (unsigned long)DefaultRootWindow(display));
    } else if (strcmp(command, "wait-wm") == 0) {
      int tries = 0;
      while (!windowManagerRunning(display) && ++tries < 500) usleep(10000);
      if (tries >= 500) {
        fprintf(stderr, "drag-test-input: no window manager\n");
        return 1;
      }
    } else {
      fprintf(stderr, "drag-test-input: unknown command %s\n", command);
      return 2;
    }
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
