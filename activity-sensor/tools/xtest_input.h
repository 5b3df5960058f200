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
// Presses or releases the key of a keysym named as in X11/keysymdef.h without its XK_
// ("a", "Shift_L", "Caps_Lock"); false when the keymap has no such key.
bool pressKey(Display* display, const char* keysymName);
bool releaseKey(Display* display, const char* keysymName);
// Waits until the server has processed everything sent so far.
void sync(Display* display);
void closeInjector(Display* display);

}  // namespace activity_sensor::xtest
