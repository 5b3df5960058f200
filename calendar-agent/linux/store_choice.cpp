/*
 * Decides which store holds the user's events and loads the module that serves it. A forced choice
 * skips the bus; otherwise the session bus is asked for Akonadi on KDE, then for Evolution Data
 * Server, and vdir remains when neither is offered. One deadline spans the bus questions and the
 * module's opening, so time spent early shortens what follows. A picked store that fails keeps its
 * kind and carries a failure text instead of turning into vdir.
 */
#include "store_choice.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

#include "session_bus.h"

namespace calendar_linux {
namespace {

void* openBeside(const std::string& directory, const char* file, std::string& why) {
  const std::string path = directory + "/" + file;
  // RTLD_NOW makes a missing library or symbol fail here, where the caller can still try another
  // file, not at a later call into the module.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    why = error != nullptr ? std::string(error) : path;
  }
  return handle;
}

// Returns the table that the module's entry point hands out, or null with the reason in `failure`.
// The library stays open, because the table's functions live in it.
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
  const auto entry =
      reinterpret_cast<calendar_eds::EntryPoint>(dlsym(handle, calendar_eds::entryPointName));
  const calendar_eds::Module* module = entry != nullptr ? entry() : nullptr;
  if (module == nullptr || module->version != calendar_eds::moduleVersion) {
    failure = "the module " + path + " does not match this program";
    return nullptr;
  }
  return module;
}

// The first of the Akonadi modules whose libraries are present.
const calendar_akonadi::Module* loadAkonadiModule(std::string& failure) {
  const auto directory = programDirectory();
  if (!directory) {
    failure = "the program's directory is unknown";
    return nullptr;
  }
  std::string reasons;
  for (const char* file : calendar_akonadi::moduleFileNames) {
    std::string why;
    void* handle = openBeside(*directory, file, why);
    if (handle == nullptr) {
      // A file that does not load only adds its reason, joined as "a; b", and the next is tried; a
      // loaded module of the wrong version ends the search.
      reasons += (reasons.empty() ? "" : "; ") + why;
      continue;
    }
    const auto entry = reinterpret_cast<calendar_akonadi::EntryPoint>(
        dlsym(handle, calendar_akonadi::entryPointName));
    const calendar_akonadi::Module* module = entry != nullptr ? entry() : nullptr;
    if (module == nullptr || module->version != calendar_akonadi::moduleVersion) {
      failure = "the module " + *directory + "/" + file + " does not match this program";
      return nullptr;
    }
    return module;
  }
  failure = "the agent's module for Akonadi could not be loaded (" + reasons + ")";
  return nullptr;
}

void keepText(void* context, const char* text) { *static_cast<std::string*>(context) = text; }

ChosenStore chooseAkonadi(Deadline deadline, bool mayStart) {
  ChosenStore chosen{StoreKind::akonadi, nullptr, nullptr, std::nullopt};
  std::string failure;
  if (const calendar_akonadi::Module* module = loadAkonadiModule(failure)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The sink writes into `failure` itself, so the text that open reports becomes the chosen
    // store's failure when open returns non-zero.
    const calendar_akonadi::Sink sink{&failure, nullptr, keepText};
    // At least 1 ms is passed even when the deadline has gone by, so open gets no zero or negative
    // limit.
    if (module->open(static_cast<int>(std::max<std::int64_t>(1, left.count())), mayStart ? 1 : 0,
                     &sink) == 0) {
      chosen.akonadi = module;
      return chosen;
    }
  }
  chosen.failure = failure;
  return chosen;
}

}  // namespace

const char* storeName(StoreKind kind) {
  switch (kind) {
    case StoreKind::eds:
      return "eds";
    case StoreKind::akonadi:
      return "akonadi";
    case StoreKind::vdir:
      break;
  }
  return "vdir";
}

bool isKdeDesktop(const char* currentDesktop) {
  if (currentDesktop == nullptr) return false;
  std::string_view names = currentDesktop;
  while (!names.empty()) {
    const auto end = names.find(':');
    const std::string_view name = names.substr(0, end);
    // Setting bit 0x20 folds ASCII case, and the size test demands a whole entry: "X:KDE" fails on
    // "X", then matches on "KDE", while "KDE2" does not match.
    if (name.size() == 3 && (name[0] | 0x20) == 'k' && (name[1] | 0x20) == 'd' &&
        (name[2] | 0x20) == 'e')
      return true;
    names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
  }
  return false;
}

// An instance "work" yields the base name plus ".work"; null or empty yields the base name alone.
std::string akonadiControlName(const char* instance) {
  std::string name = akonadiControlBusName;
  if (instance != nullptr && *instance != '\0') name += std::string(".") + instance;
  return name;
}

std::optional<StoreKind> forcedStore(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view v = value;
  if (v == "akonadi") return StoreKind::akonadi;
  if (v == "eds") return StoreKind::eds;
  if (v == "vdir") return StoreKind::vdir;
  // An unknown or differently cased value such as "EDS" counts as not set, so the automatic choice
  // runs.
  return std::nullopt;
}

ChosenStore chooseStore() {
  const auto forced = forcedStore(std::getenv(storeVariable));
  // An empty ChosenStore, with no module and no failure, stands for the vdir store.
  if (forced == StoreKind::vdir) return {};
  const auto deadline = std::chrono::steady_clock::now() + choiceLimit;
  // Akonadi is asked about on a KDE session only: its service file would start it for any
  // client that touched it.
  const bool kde = isKdeDesktop(std::getenv("XDG_CURRENT_DESKTOP"));
  if (forced == StoreKind::akonadi) return chooseAkonadi(deadline, kde);
  if (!forced) {
    // Which store holds the user's events is not known when the bus does not answer:
    // guessing the vdir store would answer with another store's events.
    const auto noAnswer = [](StoreKind kind) {
      return ChosenStore{kind, nullptr, nullptr,
                         "the session bus did not answer within " +
                             std::to_string(choiceLimit.count() / 1000) + " seconds"};
    };
    if (kde) {
      switch (sessionBusOffers(akonadiControlName(std::getenv("AKONADI_INSTANCE")), deadline)) {
        case BusAnswer::offered:
          return chooseAkonadi(deadline, kde);
        case BusAnswer::notOffered:
          // A KDE session without Akonadi still goes on to ask for Evolution Data Server.
          break;
        case BusAnswer::noAnswer:
          return noAnswer(StoreKind::akonadi);
      }
    }
    switch (sessionBusOffers(sourceRegistryBusName, deadline)) {
      case BusAnswer::offered:
        break;
      case BusAnswer::notOffered:
        return {};
      case BusAnswer::noAnswer:
        return noAnswer(StoreKind::eds);
    }
  }
  // Reached when the bus offers the service, or without asking the bus when this store was forced.
  std::string failure;
  if (const calendar_eds::Module* module = loadModule(failure)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const auto opened = module->open(static_cast<int>(std::max<std::int64_t>(1, left.count())));
    if (!opened) return {StoreKind::eds, module, nullptr, std::nullopt};
    failure = *opened;
  }
  return {StoreKind::eds, nullptr, nullptr, failure};
}

std::optional<std::string> programDirectory() {
  std::string path(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator and cuts a long target silently, so a length that fills all 4096
  // bytes may be truncated and is refused.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return std::nullopt;
  path.resize(static_cast<std::size_t>(length));
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // "/opt/bin/agent" becomes "/opt/bin"; "/agent" becomes empty, which still works because the
  // loaders append "/" and the file name.
  path.resize(slash);
  return path;
}

}  // namespace calendar_linux
