#include "store_choice.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

#include "session_bus.h"

namespace calendar_linux {
namespace {

const calendar_eds::Module* loadModule(std::string& failure) {
  const auto directory = programDirectory();
  if (!directory) {
    failure = "the program's directory is unknown";
    return nullptr;
  }
  const std::string path = *directory + "/" + calendar_eds::moduleFileName;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    failure = "the agent's module for Evolution Data Server could not be loaded (" +
              (why != nullptr ? std::string(why) : path) + ")";
    return nullptr;
  }
  const auto entry = reinterpret_cast<calendar_eds::EntryPoint>(
      dlsym(handle, calendar_eds::entryPointName));
  const calendar_eds::Module* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != calendar_eds::moduleVersion) {
    failure = "the module " + path + " does not match this program";
    return nullptr;
  }
  return module;
}

}  // namespace

std::optional<StoreKind> forcedStore(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view v = value;
  if (v == "eds") return StoreKind::eds;
  if (v == "vdir") return StoreKind::vdir;
  return std::nullopt;
}

ChosenStore chooseStore() {
  const auto forced = forcedStore(std::getenv(storeVariable));
  if (forced == StoreKind::vdir) return {};
  const auto deadline = std::chrono::steady_clock::now() + choiceLimit;
  if (!forced) {
    switch (sessionBusOffers(sourceRegistryBusName, deadline)) {
      case BusAnswer::offered:
        break;
      case BusAnswer::notOffered:
        return {};
      case BusAnswer::noAnswer:
        // Which store holds the user's events is not known: guessing the vdir store would
        // answer with another store's events.
        return {nullptr, "the session bus did not answer within " +
                             std::to_string(choiceLimit.count() / 1000) + " seconds"};
    }
  }
  std::string failure;
  if (const calendar_eds::Module* module = loadModule(failure)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto opened = module->open(static_cast<int>(std::max<std::int64_t>(1, left.count())));
    if (!opened) return {module, std::nullopt};
    failure = *opened;
  }
  return {nullptr, failure};
}

std::optional<std::string> programDirectory() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  path.resize(slash);
  return path;
}

}  // namespace calendar_linux
