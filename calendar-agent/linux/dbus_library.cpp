#include "dbus_library.h"

#include <dlfcn.h>

namespace calendar_linux {
namespace {

const DbusLibrary* load() {
  void* handle = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  static DbusLibrary library;
  bool complete = true;
#define CALENDAR_AGENT_DBUS_RESOLVE(name)                                       \
  library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
  complete = complete && library.name != nullptr;
  CALENDAR_AGENT_DBUS_FUNCTIONS(CALENDAR_AGENT_DBUS_RESOLVE)
#undef CALENDAR_AGENT_DBUS_RESOLVE
  // The library stays loaded for the rest of the process, as a linked one would.
  return complete ? &library : nullptr;
}

}  // namespace

const DbusLibrary* dbusLibrary() {
  static const DbusLibrary* const library = load();
  return library;
}

}  // namespace calendar_linux
