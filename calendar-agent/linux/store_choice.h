// Which store the agent uses, decided once at start: Evolution Data Server when the session
// bus has its source registry (running or startable), the vdir store otherwise.
// CALENDAR_AGENT_STORE=eds or =vdir forces one. Where EDS is on the bus the agent uses it or
// fails: an event saved in the vdir store instead is one that the desktop's calendar never
// shows, so the choice never changes store on its own.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "eds_module.h"

namespace calendar_linux {

enum class StoreKind { vdir, eds };

inline constexpr const char* storeVariable = "CALENDAR_AGENT_STORE";
inline constexpr const char* sourceRegistryBusName = "org.gnome.evolution.dataserver.Sources5";
// The longest the choice may take, however the bus or the registry behave.
inline constexpr std::chrono::milliseconds choiceLimit{3000};

// The store that the variable's value forces: "eds" or "vdir"; nothing for anything else.
std::optional<StoreKind> forcedStore(const char* value);

struct ChosenStore {
  const calendar_eds::Module* eds = nullptr;  // nullptr: the vdir store
  // Why EDS, forced or on the bus, cannot be used; the vdir store is not used in its place.
  std::optional<std::string> edsFailure;
};

ChosenStore chooseStore();

// The directory of the running program (of /proc/self/exe), without a trailing slash.
std::optional<std::string> programDirectory();

}  // namespace calendar_linux
