/*
 * Turns JavaScript calls into changes of the process-wide drag state and carries drag callbacks
 * back to JavaScript. Install wires up the monitor, the environment to call into and the two
 * callback references; setWindow and setEnabled set the target and the switch that the monitor
 * reads as events arrive. The monitor reports a drag's start and end through callRef. When an
 * environment is torn down, its cleanup hook empties the slots that belong to it, so that a later
 * install can fill them again.
 */
#include "bindings.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "drag_monitor.h"
#include "module_state.h"

namespace drag_addon {
namespace {

// Environments whose teardown forgets what the module holds of them: a worker's
// environment ends long before the process does.
std::vector<napi_env> watchedEnvs;

// Each slot is compared with the ending environment before it is cleared, so callbacks that belong
// to another environment survive. The references are only forgotten, not deleted, because they go
// away with the environment.
void forgetEnvironment(void* arg) {
  auto env = static_cast<napi_env>(arg);
  if (mainEnv == env) mainEnv = nullptr;
  if (dragBeganEnv == env) {
    dragBeganRef = nullptr;
    dragBeganEnv = nullptr;
  }
  if (dragEndedEnv == env) {
    dragEndedRef = nullptr;
    dragEndedEnv = nullptr;
  }
  // Without this, a new environment allocated at the same address would pass for one already
  // watched and get no hook.
  std::erase(watchedEnvs, env);
}

void watchEnvironment(napi_env env) {
  // Node-API aborts the process when the same hook and argument are added twice, so a repeated
  // install in one environment must stop here.
  if (std::ranges::find(watchedEnvs, env) != watchedEnvs.end()) return;
  watchedEnvs.push_back(env);
  napi_add_env_cleanup_hook(env, forgetEnvironment, env);
}

napi_value boolean(napi_env env, bool value) {
  napi_value result = nullptr;
  napi_get_boolean(env, value, &result);
  return result;
}

napi_value stringOrNull(napi_env env, const std::string& text) {
  napi_value result = nullptr;
  if (text.empty()) {
    napi_get_null(env, &result);
  } else {
    napi_create_string_utf8(env, text.c_str(), text.size(), &result);
  }
  return result;
}

}  // namespace

napi_value Install(napi_env env, napi_callback_info info) {
  size_t argc = 2;
  napi_value argv[2] = {nullptr, nullptr};
  // argc goes in as the capacity of argv and comes back as the number of arguments passed, which
  // can be larger than two.
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  // Checked before any state is touched, so a refused call changes nothing.
  if (!windowingUsableOnThisThread()) return boolean(env, false);
  installMonitor(env);
  mainEnv = env;
  watchEnvironment(env);
  // The two slots fill independently: install(a) followed by install(b, c) keeps a as the began
  // callback and adds c as the ended one.
  if (argc >= 1 && dragBeganRef == nullptr) {
    napi_create_reference(env, argv[0], 1, &dragBeganRef);
    // The environment is noted only once the reference exists; after a failure the slot stays null
    // and the next install tries again.
    if (dragBeganRef != nullptr) dragBeganEnv = env;
  }
  if (argc >= 2 && dragEndedRef == nullptr) {
    napi_create_reference(env, argv[1], 1, &dragEndedRef);
    if (dragEndedRef != nullptr) dragEndedEnv = env;
  }
  return boolean(env, true);
}

napi_value SetEnabled(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  // A value that is not a boolean leaves this false, so setEnabled(1) switches dragging off, as do
  // setEnabled() and a call with two arguments.
  bool enabled = false;
  if (argc == 1) napi_get_value_bool(env, argv[0], &enabled);
  dragEnabled = enabled;
  return boolean(env, true);
}

napi_value SetWindow(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  // The target stays as it was: letting it go here would release a window off its thread.
  if (!windowingUsableOnThisThread()) return boolean(env, false);
  // Stays empty unless there is exactly one argument that names a window, so setWindow(null)
  // clears the target and returns false.
  std::optional<NativeWindow> window;
  if (argc == 1) window = windowFromValue(env, argv[0]);
  targetWindow = window;
  // An empty target is passed on too, so the backend learns that the previous window is no longer
  // the target.
  holdTargetWindow(targetWindow);
  return boolean(env, targetWindow.has_value());
}

napi_value CanDrag(napi_env env, napi_callback_info) {
  const DragSupport support = dragSupport(env);
  napi_value result = nullptr;
  napi_create_object(env, &result);
  napi_set_named_property(env, result, "usable", boolean(env, support.usable));
  napi_set_named_property(env, result, "backend", stringOrNull(env, support.backend));
  napi_set_named_property(env, result, "reason",
                          stringOrNull(env, support.usable ? "" : support.reason));
  napi_set_named_property(env, result, "problem",
                          stringOrNull(env, support.usable ? "" : support.problem));
  return result;
}

std::optional<NativeWindow> windowFromValue(napi_env env, napi_value value) {
  bool isBuffer = false;
  if (napi_is_buffer(env, value, &isBuffer) != napi_ok || !isBuffer) return std::nullopt;
  void* data = nullptr;
  size_t length = 0;
  if (napi_get_buffer_info(env, value, &data, &length) != napi_ok || data == nullptr ||
      length == 0) {
    return std::nullopt;
  }
  // How many bytes a handle needs, and whether they name one of our windows, is the
  // backend's to prove.
  return windowFromHandle(env, std::span(static_cast<const std::byte*>(data), length));
}

void callRef(napi_ref ref) {
  napi_env env = mainEnv;
  if (env == nullptr || ref == nullptr) return;
  // The scope releases the handles made below when the call is done, so every exit after this
  // point has to close it.
  napi_handle_scope scope = nullptr;
  if (napi_open_handle_scope(env, &scope) != napi_ok) return;
  napi_value function = nullptr;
  if (napi_get_reference_value(env, ref, &function) != napi_ok || function == nullptr) {
    napi_close_handle_scope(env, scope);
    return;
  }
  napi_value global = nullptr;
  napi_get_global(env, &global);
  napi_value result = nullptr;
  // An exception left pending would make later Node-API calls that run JavaScript fail, and would
  // surface in whatever code called in.
  if (napi_call_function(env, global, function, 0, nullptr, &result) == napi_pending_exception) {
    napi_value exception = nullptr;
    napi_get_and_clear_last_exception(env, &exception);
  }
  napi_close_handle_scope(env, scope);
}

napi_value registerModule(napi_env env, napi_value exports) {
  napi_value install = nullptr;
  napi_value setEnabled = nullptr;
  napi_value setWindow = nullptr;
  napi_value canDrag = nullptr;
  napi_create_function(env, "install", NAPI_AUTO_LENGTH, Install, nullptr, &install);
  napi_create_function(env, "setEnabled", NAPI_AUTO_LENGTH, SetEnabled, nullptr, &setEnabled);
  napi_create_function(env, "setWindow", NAPI_AUTO_LENGTH, SetWindow, nullptr, &setWindow);
  napi_set_named_property(env, exports, "install", install);
  napi_set_named_property(env, exports, "setEnabled", setEnabled);
  napi_set_named_property(env, exports, "setWindow", setWindow);
  // An addition that hosts of the three functions never call.
  napi_create_function(env, "canDrag", NAPI_AUTO_LENGTH, CanDrag, nullptr, &canDrag);
  napi_set_named_property(env, exports, "canDrag", canDrag);
  return exports;
}

}  // namespace drag_addon
