// The module's process-wide state: set by the three JavaScript functions and the drag
// monitor, all on the host's JavaScript thread, so it takes no locks. The one exception is
// the switch that setEnabled sets, which any thread may call.
#pragma once

#include <node_api.h>

#include <atomic>
#include <mutex>
#include <optional>

#include "windowing.h"

namespace drag_addon {

// The only window whose mouse events the monitor handles.
inline std::optional<NativeWindow> targetWindow;
// The environment of the latest install call, in which callbacks run.
inline napi_env mainEnv = nullptr;
// The drag-began and drag-ended callbacks, each set once by the first install that supplies it.
inline napi_ref dragBeganRef = nullptr;
inline napi_ref dragEndedRef = nullptr;
// The environments the two references were created in: a reference dies with its environment.
inline napi_env dragBeganEnv = nullptr;
inline napi_env dragEndedEnv = nullptr;
// Whether a left mouse-down may start a drag. Atomic: a worker's setEnabled may write it
// while the main thread's monitor reads it.
inline std::atomic<bool> dragEnabled = false;
// A drag has begun and has not yet ended.
inline bool dragInProgress = false;
// The native drag returned with the left button still down; the next left mouse-up ends it.
inline bool awaitMouseUp = false;
// The event monitor has been installed.
inline std::once_flag onceToken;

}  // namespace drag_addon
