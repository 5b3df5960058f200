/*
 * Fills the eds:: function pointers from the first libecal that opens, and reports in words what
 * stood in the way. The pointers are null until loadLibraries has run, so it must succeed before
 * any of them is called.
 */
#include "eds_library.h"

#include <dlfcn.h>

namespace eds {

std::optional<std::string> loadLibraries() {
  // The static runs the search once and keeps its outcome, failure included: a library installed
  // later is noticed only by a new process.
  static std::optional<std::string> outcome = []() -> std::optional<std::string> {
    void* handle = nullptr;
    std::string tried;
    std::string firstError;
    for (const char* name : libecalNames) {
      // Kept for the life of the process: GLib types, once registered, cannot be unloaded.
      handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle != nullptr) break;
      tried += tried.empty() ? name : std::string(", ") + name;
      const char* why = dlerror();
      if (firstError.empty() && why != nullptr) firstError = why;
    }
    if (handle == nullptr)
      return "Evolution Data Server's calendar library is not installed in a known version "
             "(looked for " + tried + (firstError.empty() ? "" : "; " + firstError) + ")";
    std::string missing;
// Inside this namespace the bare name is the pointer, while ::name is the header's prototype that
// gives its type.
#define CALENDAR_AGENT_EDS_RESOLVE(name)                                     \
  name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));          \
  if (name == nullptr) missing += missing.empty() ? #name : ", " #name;
    CALENDAR_AGENT_EDS_FUNCTIONS(CALENDAR_AGENT_EDS_RESOLVE)
#undef CALENDAR_AGENT_EDS_RESOLVE
    if (!missing.empty())
      return "Evolution Data Server's calendar library lacks functions the agent needs (" +
             missing + ")";
    return std::nullopt;
  }();
  return outcome;
}

}  // namespace eds
