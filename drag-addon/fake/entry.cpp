// Entry points of drag-addon-fake.node: the module over the fake backend, plus a `testing`
// object through which JavaScript tests create windows, deliver mouse events and read what
// the fake saw. Never shipped.
#include <node_api.h>

#include <cstring>
#include <string>

#include "bindings.h"
#include "fake_windowing.h"

namespace drag_addon {
namespace {

napi_value argument(napi_env env, napi_callback_info info) {
  size_t argc = 1;
  napi_value argv[1] = {nullptr};
  napi_get_cb_info(env, info, &argc, argv, nullptr, nullptr);
  return argc >= 1 ? argv[0] : nullptr;
}

napi_value property(napi_env env, napi_value object, const char* name) {
  bool has = false;
  if (object == nullptr || napi_has_named_property(env, object, name, &has) != napi_ok || !has) {
    return nullptr;
  }
  napi_value value = nullptr;
  napi_get_named_property(env, object, name, &value);
  return value;
}

bool boolProperty(napi_env env, napi_value object, const char* name) {
  bool result = false;
  if (napi_value value = property(env, object, name)) napi_get_value_bool(env, value, &result);
  return result;
}

std::uint64_t numberProperty(napi_env env, napi_value object, const char* name) {
  int64_t result = 0;
  if (napi_value value = property(env, object, name)) napi_get_value_int64(env, value, &result);
  return static_cast<std::uint64_t>(result);
}

std::optional<NativeWindow> windowOf(napi_env env, napi_value handle) {
  bool isBuffer = false;
  if (handle == nullptr || napi_is_buffer(env, handle, &isBuffer) != napi_ok || !isBuffer) {
    return std::nullopt;
  }
  void* data = nullptr;
  size_t length = 0;
  napi_get_buffer_info(env, handle, &data, &length);
  if (data == nullptr || length < 8) return std::nullopt;
  std::uint64_t id = 0;
  std::memcpy(&id, data, 8);
  return NativeWindow{id};
}

napi_value string(napi_env env, const char* text) {
  napi_value result = nullptr;
  napi_create_string_utf8(env, text, NAPI_AUTO_LENGTH, &result);
  return result;
}

napi_value number(napi_env env, double value) {
  napi_value result = nullptr;
  napi_create_double(env, value, &result);
  return result;
}

napi_value undefined(napi_env env) {
  napi_value result = nullptr;
  napi_get_undefined(env, &result);
  return result;
}

// createWindow() -> an 8-byte handle buffer of a new window of this process.
napi_value CreateWindow(napi_env env, napi_callback_info) {
  const auto bytes = fakeHandle(createFakeWindow());
  napi_value buffer = nullptr;
  napi_create_buffer_copy(env, bytes.size(), bytes.data(), nullptr, &buffer);
  return buffer;
}

// destroyWindow(handle): the window is gone; its handle and its events name no window.
napi_value DestroyWindow(napi_env env, napi_callback_info info) {
  if (auto window = windowOf(env, argument(env, info))) destroyFakeWindow(*window);
  return undefined(env);
}

// deliver({window, type, control, buttonsAfterDrag, dragRaises}) -> "swallowed" | "dispatched".
// type is "down" or "up"; window a handle buffer, or absent for an event in no window.
napi_value Deliver(napi_env env, napi_callback_info info) {
  napi_value options = argument(env, info);
  WindowEvent event;
  event.window = windowOf(env, property(env, options, "window"));
  char type[8] = {};
  if (napi_value value = property(env, options, "type")) {
    napi_get_value_string_utf8(env, value, type, sizeof type, nullptr);
  }
  event.type = std::strcmp(type, "up") == 0 ? kLeftMouseUp : kLeftMouseDown;
  event.modifierFlags = boolProperty(env, options, "control") ? kControlModifier : 0;
  event.buttonsAfterDrag = numberProperty(env, options, "buttonsAfterDrag");
  event.dragRaises = boolProperty(env, options, "dragRaises");
  const Delivery delivery = deliverFakeEvent(event);
  return string(env, delivery == Delivery::swallowed ? "swallowed" : "dispatched");
}

// releaseLeftButton(): the left button goes up without a mouse-up reaching the monitor.
napi_value ReleaseLeftButton(napi_env env, napi_callback_info) {
  releaseFakeLeftButton();
  return undefined(env);
}

// seen() -> {monitorsAdded, dragsStarted, swallowed, dispatched}.
napi_value Seen(napi_env env, napi_callback_info) {
  const FakeWindowing& fake = fakeWindowing();
  int swallowed = 0;
  for (Delivery delivery : fake.deliveries) swallowed += delivery == Delivery::swallowed;
  const auto dispatched = static_cast<int>(fake.deliveries.size()) - swallowed;
  napi_value result = nullptr;
  napi_create_object(env, &result);
  napi_set_named_property(env, result, "monitorsAdded", number(env, fake.monitorsAdded));
  napi_set_named_property(env, result, "dragsStarted",
                          number(env, static_cast<double>(fake.dragsStarted.size())));
  napi_set_named_property(env, result, "swallowed", number(env, swallowed));
  napi_set_named_property(env, result, "dispatched", number(env, dispatched));
  return result;
}

// reset(): forgets windows, buttons and records; the monitor stays.
napi_value Reset(napi_env env, napi_callback_info) {
  resetFakeWindowing();
  return undefined(env);
}

void setFunction(napi_env env, napi_value object, const char* name, napi_callback callback) {
  napi_value function = nullptr;
  napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function);
  napi_set_named_property(env, object, name, function);
}

}  // namespace
}  // namespace drag_addon

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) { return NAPI_VERSION; }

NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace drag_addon;
  registerModule(env, exports);
  napi_value testing = nullptr;
  napi_create_object(env, &testing);
  setFunction(env, testing, "createWindow", CreateWindow);
  setFunction(env, testing, "destroyWindow", DestroyWindow);
  setFunction(env, testing, "deliver", Deliver);
  setFunction(env, testing, "releaseLeftButton", ReleaseLeftButton);
  setFunction(env, testing, "seen", Seen);
  setFunction(env, testing, "reset", Reset);
  napi_set_named_property(env, exports, "testing", testing);
  return exports;
}
}
