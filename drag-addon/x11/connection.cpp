#include "connection.h"

#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <vector>

namespace drag_addon::x11 {
namespace {

// The connection in use, and every connection not yet closed (one may still be closing).
Connection* current = nullptr;
std::vector<Connection*> connections;

// Error trapping. Xlib's handlers are process-wide, and the host may have displays of its own.
int trapDepth = 0;
XErrorHandler previousErrorHandler = nullptr;
XIOErrorHandler previousIoErrorHandler = nullptr;
unsigned long trappedErrors = 0;

Connection* ours(Display* display) {
  auto found = std::ranges::find(connections, display, &Connection::display);
  return found != connections.end() ? *found : nullptr;
}

int onError(Display* display, XErrorEvent* error) {
  if (ours(display) != nullptr) {
    ++trappedErrors;
    return 0;
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

int onIoError(Display* display) {
  if (Connection* connection = ours(display)) {
    connection->lost = true;
    return 0;
  }
  return previousIoErrorHandler != nullptr ? previousIoErrorHandler(display) : 0;
}

void pushTrap() {
  if (trapDepth++ == 0) {
    previousErrorHandler = XSetErrorHandler(onError);
    previousIoErrorHandler = XSetIOErrorHandler(onIoError);
  }
}

void popTrap() {
  if (--trapDepth == 0) {
    XSetErrorHandler(previousErrorHandler);
    XSetIOErrorHandler(previousIoErrorHandler);
  }
}

// Xlib would otherwise end the process once a lost connection's handler returns.
void onIoErrorExit(Display*, void* data) { static_cast<Connection*>(data)->lost = true; }

void finishClosing(uv_handle_t* handle) {
  auto connection = static_cast<Connection*>(handle->data);
  if (--connection->openHandles > 0) return;
  pushTrap();
  XCloseDisplay(connection->display);
  popTrap();
  std::erase(connections, connection);
  if (connection->cleanupHook != nullptr) napi_remove_async_cleanup_hook(connection->cleanupHook);
  delete connection;
}

void close(Connection& connection) {
  if (connection.closing) return;
  connection.closing = true;
  if (current == &connection) current = nullptr;
  uv_poll_stop(&connection.poll);
  uv_prepare_stop(&connection.prepare);
  uv_close(reinterpret_cast<uv_handle_t*>(&connection.poll), finishClosing);
  uv_close(reinterpret_cast<uv_handle_t*>(&connection.prepare), finishClosing);
}

void onEnvironmentEnd(napi_async_cleanup_hook_handle, void* data) {
  close(*static_cast<Connection*>(data));
}

void drain(Connection& connection) {
  {
    ErrorTrap trap(connection);
    do {
      while (!connection.lost && !connection.closing && XPending(connection.display) > 0) {
        XEvent event;
        XNextEvent(connection.display, &event);
        handleXEvent(connection, event);
      }
      if (!connection.lost && !connection.closing) eventsDrained(connection);
      // The trap's round trip below may queue more events, which would never wake the poll.
      if (!connection.lost && !connection.closing) XSync(connection.display, False);
    } while (!connection.lost && !connection.closing && XQLength(connection.display) > 0);
  }
  if (connection.lost) close(connection);
}

void onReadable(uv_poll_t* poll, int, int) { drain(*static_cast<Connection*>(poll->data)); }

// Requests made outside the poll (a JavaScript call) can leave events queued with nothing left
// to read on the socket; look before the loop waits again.
void onPrepare(uv_prepare_t* prepare) {
  auto connection = static_cast<Connection*>(prepare->data);
  if (connection->lost || XQLength(connection->display) > 0) drain(*connection);
}

bool queryInput(Connection& connection) {
  int event = 0;
  int error = 0;
  if (!XQueryExtension(connection.display, "XInputExtension", &connection.xiOpcode, &event,
                       &error)) {
    return false;
  }
  int major = 2;
  int minor = 2;
  if (XIQueryVersion(connection.display, &major, &minor) != Success) return false;
  connection.rawEvents = major > 2 || (major == 2 && minor >= 1);
  // The master pointer; a client's own "client pointer" is assigned only once it is needed.
  int count = 0;
  XIDeviceInfo* devices = XIQueryDevice(connection.display, XIAllMasterDevices, &count);
  for (int i = 0; i < count; ++i) {
    if (devices[i].use == XIMasterPointer) {
      connection.pointerDevice = devices[i].deviceid;
      break;
    }
  }
  if (devices != nullptr) XIFreeDeviceInfo(devices);
  return connection.pointerDevice != 0;
}

Connection* open(napi_env env) {
  uv_loop_s* loop = nullptr;
  if (napi_get_uv_event_loop(env, &loop) != napi_ok || loop == nullptr) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;

  auto connection = new Connection;
  connection->display = display;
  connection->env = env;
  connection->root = DefaultRootWindow(display);
  XSetIOErrorExitHandler(display, onIoErrorExit, connection);
  connections.push_back(connection);
  current = connection;
  {
    ErrorTrap trap(*connection);
    connection->atoms = {
        .netWmPid = XInternAtom(display, "_NET_WM_PID", False),
        .wmState = XInternAtom(display, "WM_STATE", False),
        .netSupported = XInternAtom(display, "_NET_SUPPORTED", False),
        .netWmMoveresize = XInternAtom(display, "_NET_WM_MOVERESIZE", False),
        .netMoveresizeWindow = XInternAtom(display, "_NET_MOVERESIZE_WINDOW", False),
    };
    queryInput(*connection);
  }

  connection->poll.data = connection;
  connection->prepare.data = connection;
  uv_poll_init(loop, &connection->poll, ConnectionNumber(display));
  uv_prepare_init(loop, &connection->prepare);
  connection->openHandles = 2;
  // The connection never keeps the host alive.
  uv_unref(reinterpret_cast<uv_handle_t*>(&connection->poll));
  uv_unref(reinterpret_cast<uv_handle_t*>(&connection->prepare));
  uv_poll_start(&connection->poll, UV_READABLE, onReadable);
  uv_prepare_start(&connection->prepare, onPrepare);
  napi_add_async_cleanup_hook(env, onEnvironmentEnd, connection, &connection->cleanupHook);

  if (connection->lost) {
    close(*connection);
    return nullptr;
  }
  connectionOpened(*connection);
  return current;
}

}  // namespace

Connection* connectionFor(napi_env env) {
  if (current != nullptr) return current->env == env ? current : nullptr;
  return open(env);
}

Connection* openConnection() { return current; }

ErrorTrap::ErrorTrap(Connection& connection)
    : connection_(connection), errorsBefore_(trappedErrors) {
  pushTrap();
}

ErrorTrap::~ErrorTrap() {
  // Errors of this trap's requests arrive with the answer to a round trip.
  if (!connection_.lost) XSync(connection_.display, False);
  popTrap();
}

bool ErrorTrap::failed() {
  if (!connection_.lost) XSync(connection_.display, False);
  return connection_.lost || trappedErrors != errorsBefore_;
}

}  // namespace drag_addon::x11
