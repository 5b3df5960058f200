// The X11 windowing backend: raw button events on the root as the local monitor, the event's
// window from the pointer's child chain, the window manager's move as the native drag.
#include "windowing.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>

#include "connection.h"
#include "drag_monitor.h"
#include "host_session.h"
#include "pointer_follow.h"

namespace drag_addon {

struct WindowEvent {
  x11::Connection* connection;
  int type;
  // Found on first use: a walk down the pointer's child chain costs a round trip per level.
  mutable std::optional<std::optional<NativeWindow>> window;
};

namespace {

using x11::Connection;
using x11::ErrorTrap;

EventHandler monitorHandler = nullptr;
std::uint64_t monitorMask = 0;
// A drag that follows the pointer because the window manager cannot take the pointer.
PointerFollow follow;
bool motionPending = false;

struct PointerState {
  int rootX = 0;
  int rootY = 0;
  std::uint64_t buttons = 0;
  std::uint64_t modifiers = 0;
};

// X button numbers to the pressed-buttons bits of the monitor: left, right, middle.
constexpr std::array<std::pair<int, std::uint64_t>, 3> kButtonBits = {
    {{1, kLeftButton}, {3, 1u << 1}, {2, 1u << 2}}};

PointerState queryPointer(Connection& connection) {
  PointerState state;
  ::Window root = 0;
  ::Window child = 0;
  double rootX = 0, rootY = 0, windowX = 0, windowY = 0;
  XIButtonState buttons{};
  XIModifierState modifiers{};
  XIGroupState group{};
  // False also means "pointer on another screen", and then the button mask is allocated too.
  if (!XIQueryPointer(connection.display, connection.pointerDevice, connection.root, &root, &child,
                      &rootX, &rootY, &windowX, &windowY, &buttons, &modifiers, &group)) {
    if (buttons.mask != nullptr) XFree(buttons.mask);
    return state;
  }
  state.rootX = static_cast<int>(rootX);
  state.rootY = static_cast<int>(rootY);
  for (auto [button, bit] : kButtonBits) {
    if (button < buttons.mask_len * 8 && XIMaskIsSet(buttons.mask, button)) state.buttons |= bit;
  }
  if ((modifiers.effective & ControlMask) != 0) state.modifiers |= kControlModifier;
  XFree(buttons.mask);
  return state;
}

bool hasProperty(Connection& connection, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection.display, window, property, 0, 0, False,
                                        AnyPropertyType, &type, &format, &count, &remaining, &data);
  if (data != nullptr) XFree(data);
  return status == Success && type != None;
}

std::optional<long> cardinal(Connection& connection, ::Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(connection.display, window, property, 0, 1, False,
                                        XA_CARDINAL, &type, &format, &count, &remaining, &data);
  std::optional<long> value;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 1) {
    value = *reinterpret_cast<long*>(data);
  }
  if (data != nullptr) XFree(data);
  return value;
}

// The application window under the pointer: the first window down the child chain that the
// window manager marks as a client (WM_STATE), else the top-level window itself.
std::optional<NativeWindow> windowUnderPointer(Connection& connection) {
  ErrorTrap trap(connection);
  ::Window topLevel = None;
  ::Window client = None;
  ::Window window = connection.root;
  while (client == None) {
    ::Window root = 0, child = None;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(connection.display, window, &root, &child, &rootX, &rootY, &x, &y, &mask) ||
        child == None) {
      break;
    }
    window = child;
    if (topLevel == None) topLevel = window;
    if (hasProperty(connection, window, connection.atoms.wmState)) client = window;
  }
  if (trap.failed() || topLevel == None) return std::nullopt;
  return NativeWindow{client != None ? client : topLevel};
}

bool windowManagerSupports(Connection& connection, Atom feature) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  const int status =
      XGetWindowProperty(connection.display, connection.root, connection.atoms.netSupported, 0,
                         4096, False, XA_ATOM, &type, &format, &count, &remaining, &data);
  bool supported = false;
  if (status == Success && type == XA_ATOM && format == 32) {
    auto atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !supported; ++i) supported = atoms[i] == feature;
  }
  if (data != nullptr) XFree(data);
  return supported;
}

void sendToWindowManager(Connection& connection, ::Window window, Atom message,
                         std::array<long, 5> data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = message;
  event.xclient.format = 32;
  for (size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(connection.display, connection.root, False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(connection.display);
}

void selectRawEvents(Connection& connection, bool withMotion) {
  if (!connection.rawEvents || monitorHandler == nullptr) return;
  std::array<unsigned char, XIMaskLen(XI_LASTEVENT)> bits{};
  XISetMask(bits.data(), XI_RawButtonPress);
  XISetMask(bits.data(), XI_RawButtonRelease);
  if (withMotion) XISetMask(bits.data(), XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(bits.size()), bits.data()};
  ErrorTrap trap(connection);
  XISelectEvents(connection.display, connection.root, &mask, 1);
}

// _NET_MOVERESIZE_WINDOW: static gravity (the client's own origin), x and y given, from an
// application.
constexpr long kMoveWindowFlags = 10 | (1 << 8) | (1 << 9) | (1 << 12);
// _NET_WM_MOVERESIZE: move, with button 1, from an application.
constexpr long kMoveresizeMove = 8;

void moveWindow(Connection& connection, ::Window window, ScreenPoint origin) {
  ErrorTrap trap(connection);
  if (windowManagerSupports(connection, connection.atoms.netMoveresizeWindow)) {
    sendToWindowManager(connection, window, connection.atoms.netMoveresizeWindow,
                        {kMoveWindowFlags, origin.x, origin.y, 0, 0});
  } else {
    XMoveWindow(connection.display, window, origin.x, origin.y);
  }
}

void stopFollowing(Connection& connection) {
  if (!follow.active) return;
  follow.active = false;
  selectRawEvents(connection, false);
}

void followPointer(Connection& connection) {
  if (!follow.active) return;
  const PointerState pointer = queryPointer(connection);
  if (auto origin = followedOrigin(follow, {pointer.rootX, pointer.rootY})) {
    moveWindow(connection, static_cast<::Window>(follow.window), *origin);
  }
}

void onRawEvent(Connection& connection, int type, int detail) {
  if (type == XI_RawMotion) {
    motionPending = true;
    return;
  }
  if (detail != 1) return;
  const bool released = type == XI_RawButtonRelease;
  if (released) {
    // The window reaches its last place before anyone hears that the drag ended.
    followPointer(connection);
    stopFollowing(connection);
    motionPending = false;
  }
  const int monitorType = released ? kLeftMouseUp : kLeftMouseDown;
  if (monitorHandler != nullptr && (monitorMask & (std::uint64_t{1} << monitorType)) != 0) {
    // X delivers the event to the host whatever the handler answers.
    WindowEvent event{&connection, monitorType, std::nullopt};
    monitorHandler(&event);
  }
  // Released over another window, or with no window at all: an awaited drag still ends.
  if (released) handleLeftButtonUp();
}

}  // namespace

namespace x11 {

void connectionOpened(Connection& connection) {
  // A drag followed on a connection that has since closed is over.
  follow = {};
  motionPending = false;
  selectRawEvents(connection, false);
}

void handleXEvent(Connection& connection, XEvent& event) {
  if (event.type != GenericEvent || event.xcookie.extension != connection.xiOpcode) return;
  if (!XGetEventData(connection.display, &event.xcookie)) return;
  const int type = event.xcookie.evtype;
  int detail = 0;
  if (type == XI_RawButtonPress || type == XI_RawButtonRelease || type == XI_RawMotion) {
    detail = static_cast<XIRawEvent*>(event.xcookie.data)->detail;
  }
  XFreeEventData(connection.display, &event.xcookie);
  onRawEvent(connection, type, detail);
}

void eventsDrained(Connection& connection) {
  if (!motionPending) return;
  motionPending = false;
  followPointer(connection);
}

}  // namespace x11

void addLocalMonitor(napi_env env, std::uint64_t mask, EventHandler handler) {
  monitorHandler = handler;
  monitorMask = mask;
  if (Connection* connection = x11::connectionFor(env)) selectRawEvents(*connection, false);
}

std::optional<NativeWindow> eventWindow(const WindowEvent& event) {
  if (!event.window) event.window = windowUnderPointer(*event.connection);
  return *event.window;
}

int eventType(const WindowEvent& event) { return event.type; }

std::uint64_t eventModifierFlags(const WindowEvent& event) {
  ErrorTrap trap(*event.connection);
  return queryPointer(*event.connection).modifiers;
}

DragOutcome performWindowDrag(NativeWindow window, const WindowEvent& event) {
  Connection& connection = *event.connection;
  ErrorTrap trap(connection);
  const auto xid = static_cast<::Window>(window.id);
  int x = 0, y = 0;
  ::Window child = None;
  XTranslateCoordinates(connection.display, xid, connection.root, 0, 0, &x, &y, &child);
  const PointerState pointer = queryPointer(connection);
  if (trap.failed()) return DragOutcome::raised;
  // A click already over: a move started now would wait for a release that has happened.
  if ((pointer.buttons & kLeftButton) == 0) return DragOutcome::started;

  if (windowManagerSupports(connection, connection.atoms.netWmMoveresize) &&
      XGrabPointer(connection.display, connection.root, False, ButtonReleaseMask, GrabModeAsync,
                   GrabModeAsync, None, None, CurrentTime) == GrabSuccess) {
    XUngrabPointer(connection.display, CurrentTime);
    sendToWindowManager(connection, xid, connection.atoms.netWmMoveresize,
                        {pointer.rootX, pointer.rootY, kMoveresizeMove, 1, 1});
  } else {
    // The host's toolkit holds the pointer (its implicit grab), which a second connection
    // cannot hand to the window manager: move the window along with the pointer instead.
    follow = startFollowing(window.id, {x, y}, {pointer.rootX, pointer.rootY});
    selectRawEvents(connection, true);
  }
  if (trap.failed()) {
    stopFollowing(connection);
    return DragOutcome::raised;
  }
  return DragOutcome::started;
}

std::uint64_t pressedMouseButtons() {
  Connection* connection = x11::openConnection();
  if (connection == nullptr) return 0;
  ErrorTrap trap(*connection);
  return queryPointer(*connection).buttons;
}

std::optional<NativeWindow> windowFromHandle(napi_env env, std::span<const std::byte> handle) {
  // The XID is in the first 4 bytes, little-endian; Electron's 8-byte handles hold it in
  // their low half.
  if (handle.size() < 4) return std::nullopt;
  std::uint32_t xid = 0;
  for (size_t i = 0; i < 4; ++i) xid |= std::uint32_t(handle[i]) << (8 * i);
  if (xid == 0) return std::nullopt;
  Connection* connection = x11::connectionFor(env);
  if (connection == nullptr || xid == connection->root) return std::nullopt;

  ErrorTrap trap(*connection);
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(connection->display, xid, &attributes) != 0;
  const std::optional<long> pid = cardinal(*connection, xid, connection->atoms.netWmPid);
  if (trap.failed() || !exists || pid != static_cast<long>(getpid())) return std::nullopt;
  return NativeWindow{xid};
}

// Each environment reaches the display through its own event loop, workers included.
bool windowingUsableOnThisThread() { return true; }

DragSupport dragSupport(napi_env env) {
  if (x11::windowsAreWayland(x11::currentHostSession(env)))
    return {"x11", false, "native-wayland",
            "The host's windows are native Wayland surfaces, which no Wayland client can move "
            "for another."};
  Connection* connection = x11::connectionFor(env);
  if (connection == nullptr && x11::openConnection() != nullptr)
    return {"x11", false, "off-main-thread",
            "Another thread of the host holds the module's X display; call it from the thread "
            "that first used it."};
  if (connection == nullptr) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0')
      return {"x11", false, "no-display", "The drag module has no X display (DISPLAY is not set)."};
    return {"x11", false, "no-display",
            std::string("The drag module could not open the X display ") + display + "."};
  }
  if (!connection->rawEvents)
    return {"x11", false, "no-xinput",
            "The X server lacks XInput 2.1, through which the module sees a press."};
  return {"x11", true, "", ""};
}

// An XID is looked up again at every use, and a window that is gone fails that look-up.
void holdTargetWindow(std::optional<NativeWindow>) {}

}  // namespace drag_addon
