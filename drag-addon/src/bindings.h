// The module's JavaScript functions and its one way of calling back into JavaScript.
#pragma once

#include <node_api.h>

#include <optional>

#include "windowing.h"

namespace drag_addon {

// install(dragBegan, dragEnded): installs the monitor, keeps the first callbacks; returns true.
napi_value Install(napi_env env, napi_callback_info info);
// setEnabled(enabled): switches dragging on only for exactly one true argument; returns true.
napi_value SetEnabled(napi_env env, napi_callback_info info);
// setWindow(handle): names the window to drag; returns whether a window is now set.
napi_value SetWindow(napi_env env, napi_callback_info info);

// canDrag(): {usable, backend, reason, problem} for this process and thread; reason and
// problem are null when it can drag. Touches no window.
napi_value CanDrag(napi_env env, napi_callback_info info);

// The native window a handle buffer names, or none for anything else.
std::optional<NativeWindow> windowFromValue(napi_env env, napi_value value);

// Calls the referenced function with no arguments in mainEnv; an exception it throws is
// cleared and dropped. Does nothing for an empty reference.
void callRef(napi_ref ref);

// Sets install, setEnabled, setWindow and canDrag on the exports object and returns it.
napi_value registerModule(napi_env env, napi_value exports);

}  // namespace drag_addon
