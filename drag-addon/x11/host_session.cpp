/*
 * Gathers facts about the process from its environment, /proc/self/cmdline and the JavaScript
 * global, and derives one yes or no from them. currentHostSession does the reading and
 * windowsAreWayland the deciding, from the HostSession alone, so the rules can be exercised with
 * made-up values. A fact that can't be read stays empty and the decision falls through to the next
 * rule.
 */
#include "host_session.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace drag_addon::x11 {
namespace {

// Electron's first release that runs on Wayland by default in a Wayland session.
constexpr int kElectronWaylandByDefault = 38;

// A variable set to nothing counts as unset, so a present value is never empty.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

// The value of --name=value or --name value, the last one given.
std::optional<std::string> switchValue(const std::vector<std::string>& arguments,
                                       std::string_view name) {
  std::optional<std::string> value;
  const std::string prefix = "--" + std::string(name);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // The "=" keeps --ozone-platform-hint=auto from matching the shorter name ozone-platform.
    if (argument.starts_with(prefix + "=")) {
      value = argument.substr(prefix.size() + 1);
    } else if (argument == prefix && i + 1 < arguments.size()) {
      value = arguments[i + 1];
    }
  }
  return value;
}

std::vector<std::string> commandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  // Each argument ends in a NUL, so "a\0b\0" gives "a" and "b"; an unreadable file gives no
  // arguments.
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

// Null in gives null out, so lookups can be nested and checked once at the end.
napi_value property(napi_env env, napi_value object, const char* name) {
  napi_valuetype type = napi_undefined;
  if (object == nullptr || napi_typeof(env, object, &type) != napi_ok || type != napi_object)
    return nullptr;
  napi_value value = nullptr;
  if (napi_get_named_property(env, object, name, &value) != napi_ok) return nullptr;
  return value;
}

std::optional<int> electronMajor(napi_env env) {
  napi_value global = nullptr;
  if (napi_get_global(env, &global) != napi_ok) return std::nullopt;
  napi_value version =
      property(env, property(env, property(env, global, "process"), "versions"), "electron");
  napi_valuetype type = napi_undefined;
  if (version == nullptr || napi_typeof(env, version, &type) != napi_ok || type != napi_string)
    return std::nullopt;
  char text[32] = {};
  std::size_t length = 0;
  if (napi_get_value_string_utf8(env, version, text, sizeof text, &length) != napi_ok)
    return std::nullopt;
  int major = 0;
  std::size_t i = 0;
  // Stops at the first non-digit, so "38.1.0" gives 38; the bound keeps major within six digits,
  // clear of int overflow.
  for (; i < length && text[i] >= '0' && text[i] <= '9' && major < 100000; ++i)
    major = major * 10 + (text[i] - '0');
  if (i == 0) return std::nullopt;
  return major;
}

bool asksForWayland(const std::optional<std::string>& value) {
  return value == "wayland" || value == "auto";
}

}  // namespace

bool windowsAreWayland(const HostSession& session) {
  if (!session.waylandDisplay) return false;
  if (!session.display) return true;
  // A given switch settles it: any value but "wayland" means false, whatever the hints say.
  if (const auto platform = switchValue(session.arguments, "ozone-platform"))
    return *platform == "wayland";
  if (const auto hint = switchValue(session.arguments, "ozone-platform-hint"))
    return asksForWayland(hint);
  if (session.ozoneHint) return asksForWayland(session.ozoneHint);
  return session.electronMajor && *session.electronMajor >= kElectronWaylandByDefault;
}

HostSession currentHostSession(napi_env env) {
  // Positional: the order must match HostSession's fields, as swapped strings would still compile.
  return {variable("WAYLAND_DISPLAY"), variable("DISPLAY"),
          variable("ELECTRON_OZONE_PLATFORM_HINT"), commandLine(), electronMajor(env)};
}

}  // namespace drag_addon::x11
