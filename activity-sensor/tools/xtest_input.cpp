#include "xtest_input.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace activity_sensor::xtest {

Display* openInjector(const char* displayName) {
  Display* display = XOpenDisplay(displayName);
  if (display == nullptr) return nullptr;
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return display;
}

void moveBy(Display* display, int dx, int dy) {
  XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
  XFlush(display);
}

void moveBySteps(Display* display, int dx, int dy, int steps) {
  for (int i = 0; i < steps; ++i) XTestFakeRelativeMotionEvent(display, dx, dy, CurrentTime);
  XFlush(display);
}

void moveTo(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
  XFlush(display);
}

void pressButton(Display* display, unsigned button) {
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  XFlush(display);
}

void releaseButton(Display* display, unsigned button) {
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XFlush(display);
}

void clickButton(Display* display, unsigned button) {
  pressButton(display, button);
  releaseButton(display, button);
}

void typeKey(Display* display) {
  const KeyCode code = XKeysymToKeycode(display, XK_a);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
}

namespace {

bool fakeKey(Display* display, const char* keysymName, bool press) {
  const KeySym keysym = XStringToKeysym(keysymName);
  const KeyCode code = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
  XFlush(display);
  return true;
}

}  // namespace

bool pressKey(Display* display, const char* keysymName) {
  return fakeKey(display, keysymName, true);
}

bool releaseKey(Display* display, const char* keysymName) {
  return fakeKey(display, keysymName, false);
}

void sync(Display* display) { XSync(display, False); }

void closeInjector(Display* display) { XCloseDisplay(display); }

}  // namespace activity_sensor::xtest
