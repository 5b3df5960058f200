// xtest-inject: plays a list of input commands on the X display named by DISPLAY.
//   rel DX DY | abs X Y | click N | press N | release N | key | keydown NAME | keyup NAME |
//   sleep MS   (NAME: a keysym as in X11/keysymdef.h without its XK_, such as a or Shift_L)
//   flood N   N one-pixel relative moves as fast as the server takes them, with a key and a
//             wheel click after every 100 moves
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "xtest_input.h"

namespace xt = activity_sensor::xtest;

namespace {

int usage() {
  std::fputs(
      "usage: xtest-inject [rel DX DY | abs X Y | click N | press N | release N | key |"
      " keydown NAME | keyup NAME | sleep MS | flood N]...\n",
      stderr);
  return 64;
}

void flood(Display* display, long moves) {
  for (long i = 0; i < moves; ++i) {
    XTestFakeRelativeMotionEvent(display, (i % 2 == 0) ? 1 : -1, 0, CurrentTime);
    if (i % 100 == 99) {
      xt::typeKey(display);
      xt::clickButton(display, (i / 100) % 2 == 0 ? 4 : 5);
    }
    // Keep the request buffer and the server's queue from growing without bound.
    if (i % 1000 == 999) xt::sync(display);
  }
  xt::sync(display);
}

}  // namespace

int main(int argc, char** argv) {
  Display* display = xt::openInjector(nullptr);
  if (display == nullptr) {
    std::fputs("xtest-inject: cannot open the display with XTest\n", stderr);
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view command = argv[i];
    const int arguments = (command == "rel" || command == "abs") ? 2 : (command == "key") ? 0 : 1;
    if (i + arguments >= argc) return usage();
    auto number = [&](int k) { return std::strtol(argv[i + k], nullptr, 10); };
    if (command == "rel") {
      xt::moveBy(display, static_cast<int>(number(1)), static_cast<int>(number(2)));
    } else if (command == "abs") {
      xt::moveTo(display, static_cast<int>(number(1)), static_cast<int>(number(2)));
    } else if (command == "click") {
      xt::clickButton(display, static_cast<unsigned>(number(1)));
    } else if (command == "press") {
      xt::pressButton(display, static_cast<unsigned>(number(1)));
    } else if (command == "release") {
      xt::releaseButton(display, static_cast<unsigned>(number(1)));
    } else if (command == "key") {
      xt::typeKey(display);
    } else if (command == "keydown" || command == "keyup") {
      const bool known = command == "keydown" ? xt::pressKey(display, argv[i + 1])
                                              : xt::releaseKey(display, argv[i + 1]);
      if (!known) {
        std::fprintf(stderr, "xtest-inject: the keymap has no key for %s\n", argv[i + 1]);
        return 1;
      }
    } else if (command == "sleep") {
      xt::sync(display);
      usleep(static_cast<useconds_t>(number(1) * 1000));
    } else if (command == "flood") {
      flood(display, number(1));
    } else {
      return usage();
    }
    i += arguments;
  }
  xt::sync(display);
  XCloseDisplay(display);
  return 0;
}
