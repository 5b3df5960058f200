// Writing to the local store: the default calendar and new items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "../../src/store.h"

namespace calendar_linux {

// The first calendar by name; when the root holds none, `personal` (displayname
// "Personal") is created, safely when several agents do so at once.
std::optional<std::string> ensureDefaultCalendar(const std::string& root);

// How the local zone is written: its Olson name and VTIMEZONE, or nothing for UTC.
struct WrittenZone {
  std::string tzid;
  std::string vtimezone;  // folded lines, CRLF
};
std::optional<WrittenZone> localZoneForWriting();

// The iCalendar text of a new item. Times are whole seconds since the epoch.
std::string itemText(const std::string& uid, const std::string& title, std::int64_t start,
                     std::int64_t end, const std::optional<std::string>& rule,
                     const std::optional<WrittenZone>& zone, std::int64_t stamp);

// The RRULE value of a repetition, or the reason it cannot be written.
struct RuleText {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
RuleText ruleText(const store::RecurrenceRule& rule);

// Whole-second times and the RRULE of a new event, or the reason it cannot be written.
struct ItemPlan {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::optional<std::string> rule;
  std::optional<std::string> error;
};
ItemPlan planItem(const store::NewEvent& event);
// The item text of a planned event, in the local zone, stamped now.
std::string newItemText(const std::string& uid, const store::NewEvent& event,
                        const ItemPlan& plan);

// Saves the event as a new item of the calendar directory; the error sentence on failure,
// with nothing left behind.
std::optional<std::string> saveItem(const std::string& calendarDirectory,
                                    const store::NewEvent& event);

}  // namespace calendar_linux
