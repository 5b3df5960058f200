// The backend's own X connection: opened when first needed, watched on the host's event
// loop so that every event is handled on the JavaScript thread, closed when the environment
// that opened it ends or the server goes away.
#pragma once

#include <X11/Xlib.h>
#include <node_api.h>
#include <uv.h>

namespace drag_addon::x11 {

struct Atoms {
  Atom netWmPid;
  Atom wmState;
  Atom netSupported;
  Atom netWmMoveresize;
  Atom netMoveresizeWindow;
};

struct Connection {
  Display* display = nullptr;
  ::Window root = 0;
  Atoms atoms{};
  int xiOpcode = -1;
  // XInput 2.1 or later: raw events arrive also while another client holds a grab.
  bool rawEvents = false;
  int pointerDevice = 0;

  napi_env env = nullptr;
  uv_poll_t poll{};
  uv_prepare_t prepare{};
  int openHandles = 0;
  napi_async_cleanup_hook_handle cleanupHook = nullptr;
  bool lost = false;
  bool closing = false;
};

// The connection of this environment, opened on first use. None without a display, and none
// for an environment other than the one whose connection is open (another thread).
Connection* connectionFor(napi_env env);

// The open connection, if any.
Connection* openConnection();

// Defined by the backend: a connection has opened; an event was read; the queue is empty.
void connectionOpened(Connection& connection);
void handleXEvent(Connection& connection, XEvent& event);
void eventsDrained(Connection& connection);

// While one is alive, errors on the backend's display are counted instead of reaching the
// process's error handler (whose default ends the process); errors on the host's own
// displays still go to the handler that was in place. The trap is set only around the
// backend's own calls, so the host's handler is left as it was in between.
class ErrorTrap {
 public:
  explicit ErrorTrap(Connection& connection);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Whether a request made since the trap was set failed; waits for the server's answers.
  bool failed();

 private:
  Connection& connection_;
  unsigned long errorsBefore_;
};

}  // namespace drag_addon::x11
