// Synthetic input through the XTest extension, for the X11 tests, the benchmark and the
// demo. Relative moves, absolute moves, buttons and keys all reach XInput2 raw-event
// listeners (a pointer warp would not).
#pragma once

// Xlib's own declaration of Display, without its macros.
struct _XDisplay;
using Display = struct _XDisplay;

namespace activity_sensor::xtest {

// Opens the display (null: DISPLAY) when it offers XTest; null otherwise.
Display* openInjector(const char* displayName);

void moveBy(Display* display, int dx, int dy);
// `steps` relative moves sent together, so that they arrive within a millisecond.
void moveBySteps(Display* display, int dx, int dy, int steps);
void moveTo(Display* display, int x, int y);
void pressButton(Display* display, unsigned button);
void releaseButton(Display* display, unsigned button);
void clickButton(Display* display, unsigned button);
// Presses and releases a letter key.
void typeKey(Display* display);
// Waits until the server has processed everything sent so far.
void sync(Display* display);
void closeInjector(Display* display);

}  // namespace activity_sensor::xtest
