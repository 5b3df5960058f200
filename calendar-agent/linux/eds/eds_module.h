// The store on Evolution Data Server, as a module that the agent loads at run time: the
// program itself needs none of EDS's libraries. The module only moves data between EDS and
// the agent; the agent reads the items and writes new ones with the same code as for the
// vdir store, so that both stores answer alike.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace calendar_eds {

// The module's file, in the program's own directory.
inline constexpr const char* moduleFileName = "calendar-agent-eds.so";
// The one symbol the module exports: `const Module* calendarAgentEdsModule()`.
inline constexpr const char* entryPointName = "calendarAgentEdsModule";
// Changes whenever `Module` changes, so that a stale module is never called.
inline constexpr int moduleVersion = 3;

// What a query of EDS gives.
struct ItemsAnswer {
  // Nothing when no calendar could be read.
  std::optional<std::vector<std::string>> items;
  // Set, with no items, when EDS did not answer within a time limit: a slow service never
  // makes a shorter list. A phrase such as "did not answer within 5 seconds".
  std::optional<std::string> timeFailure;
};

struct Module {
  int version = moduleVersion;
  // Connects to the source registry; the reason on failure. Gives up after `limitMs`.
  std::optional<std::string> (*open)(int limitMs) = nullptr;
  // Every item of the enabled calendars that EDS matches in [start, end) (seconds since the
  // epoch), in the order of calendar and UID. An item is one event with its moved or changed
  // occurrences, as one VCALENDAR text, with the VTIMEZONE of every zone it names that
  // libical does not know by name.
  ItemsAnswer (*itemsBetween)(double start, double end) = nullptr;
  // The source UID of the default calendar for new events.
  std::optional<std::string> (*defaultCalendar)() = nullptr;
  // Adds the VCALENDAR's zones to the calendar, then creates its one event; the error
  // sentence on failure.
  std::optional<std::string> (*createEvent)(const std::string& calendar,
                                            const std::string& icsText) = nullptr;
};

using EntryPoint = const Module* (*)();

}  // namespace calendar_eds
