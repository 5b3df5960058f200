/*
 * Converts actions to and from their wire strings and holds the constructors of the value types.
 * The two conversions must stay inverse to each other, since requests are read through one and
 * written through the other.
 */
#include "records.h"

#include <utility>

namespace agent {

std::optional<HelperAction> helperActionFromRawValue(std::string_view raw) {
  if (raw == "import") return HelperAction::importEvents;
  if (raw == "export") return HelperAction::exportEvent;
  if (raw == "status") return HelperAction::status;
  return std::nullopt;
}

// The switch has no default label, so a compiler can warn when a new action is not handled here.
// The import case leaves the switch to reach the final return, which would also answer "import"
// for a value outside the enumerators.
std::string_view rawValue(HelperAction action) {
  switch (action) {
    case HelperAction::exportEvent:
      return "export";
    case HelperAction::status:
      return "status";
    case HelperAction::importEvents:
      break;
  }
  return "import";
}

// Stores the fields as given, without a range check.
HelperRequest::HelperRequest(HelperAction action, std::optional<std::int64_t> daysAhead,
                             std::optional<std::string> title, std::optional<double> startDateMs,
                             std::optional<std::string> recurrence,
                             std::optional<std::vector<std::int64_t>> weeklyDays)
    : action_(action),
      daysAhead_(daysAhead),
      title_(std::move(title)),
      startDateMs_(startDateMs),
      recurrence_(std::move(recurrence)),
      weeklyDays_(std::move(weeklyDays)) {}

CalendarEventPayload::CalendarEventPayload(std::string id, std::string title, double startMs,
                                           bool isAllDay)
    : id_(std::move(id)), title_(std::move(title)), startMs_(startMs), isAllDay_(isAllDay) {}

HelperResponse::HelperResponse(bool ok, std::optional<std::vector<CalendarEventPayload>> events,
                               std::optional<std::string> error)
    : ok_(ok), events_(std::move(events)), error_(std::move(error)) {}

}  // namespace agent
