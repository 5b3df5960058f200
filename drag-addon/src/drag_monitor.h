// The drag event monitor: decides, event by event, whether to start a drag, end one, or let
// the event through untouched.
#pragma once

#include <node_api.h>

#include "windowing.h"

namespace drag_addon {

// Registers the monitor with the backend; only the first call in the process has an effect.
void installMonitor(napi_env env);

// Returns the event to let it reach the host, or nullptr to swallow it.
WindowEvent* handleDragEvent(WindowEvent* event);

// For a backend that finds the left button up while a mouse-up is awaited (released over
// another window, or a mouse-up the platform consumed): ends the drag as the awaited mouse-up
// would. Does nothing when no mouse-up is awaited.
void handleLeftButtonUp();

}  // namespace drag_addon
