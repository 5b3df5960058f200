// Which store the agent uses, decided once at start: Akonadi on a KDE session whose bus has
// Akonadi (running or startable), else Evolution Data Server when the session bus has its
// source registry (running or startable), the vdir store otherwise.
// CALENDAR_AGENT_STORE=akonadi, =eds or =vdir forces one. Where the desktop's store is on the
// bus the agent uses it or fails: an event saved in the vdir store instead is one that the
// desktop's calendar never shows, so the choice never changes store on its own. Akonadi is
// never started on a desktop other than KDE's, even when forced.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "akonadi_module.h"
#include "eds_module.h"

namespace calendar_linux {

enum class StoreKind { vdir, eds, akonadi };

// "vdir", "eds" or "akonadi": the value of the forcing variable that names it.
const char* storeName(StoreKind kind);

inline constexpr const char* storeVariable = "CALENDAR_AGENT_STORE";
inline constexpr const char* sourceRegistryBusName = "org.gnome.evolution.dataserver.Sources5";
// Akonadi's control process; a named instance (AKONADI_INSTANCE) adds ".<name>".
inline constexpr const char* akonadiControlBusName = "org.freedesktop.Akonadi.Control";
// The longest the choice may take, however the bus or the registry behave.
inline constexpr std::chrono::milliseconds choiceLimit{3000};

// The store that the variable's value forces: "akonadi", "eds" or "vdir"; nothing for
// anything else.
std::optional<StoreKind> forcedStore(const char* value);

// Whether XDG_CURRENT_DESKTOP's value (a colon-separated list) names KDE.
bool isKdeDesktop(const char* currentDesktop);

// The bus name of Akonadi's control process for the instance that AKONADI_INSTANCE names.
std::string akonadiControlName(const char* instance);

struct ChosenStore {
  StoreKind kind = StoreKind::vdir;
  const calendar_eds::Module* eds = nullptr;          // set when EDS is chosen and open
  const calendar_akonadi::Module* akonadi = nullptr;  // set when Akonadi is chosen and open
  // Why the chosen store, forced or on the bus, cannot be used; the vdir store is not used
  // in its place.
  std::optional<std::string> failure;
};

ChosenStore chooseStore();

// The directory of the running program (of /proc/self/exe), without a trailing slash.
std::optional<std::string> programDirectory();

}  // namespace calendar_linux
