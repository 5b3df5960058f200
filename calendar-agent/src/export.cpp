/*
 * Turns an export request into one stored event and answers with the outcome. saveEvent checks the
 * request, fills in the event and saves it, while recurrenceRule supplies the repetition, mapping
 * day numbers through ekWeekday. Every outcome is reported through finish, which also ends the
 * process.
 */
#include "export.h"

#include "lifecycle.h"
#include "title.h"

namespace agent {

namespace {

store::RecurrenceRule weeklyRule(std::vector<int> days) {
  return store::RecurrenceRule{store::frequencyWeekly, 1, std::move(days)};
}

}  // namespace

int ekWeekday(std::int64_t from) {
  if (from >= 0 && from <= 5) return static_cast<int>(from) + 1;
  return 7;
}

std::optional<store::RecurrenceRule> recurrenceRule(
    const std::optional<std::string>& recurrence,
    const std::optional<std::vector<std::int64_t>>& weeklyDays) {
  if (!recurrence) return std::nullopt;
  if (*recurrence == "daily") return store::RecurrenceRule{store::frequencyDaily, 1, {}};
  // Store days count from Sunday as 1, so these are Monday to Friday.
  if (*recurrence == "weekdays") return weeklyRule({2, 3, 4, 5, 6});
  if (*recurrence == "weekly") {
    std::vector<int> days;
    if (weeklyDays) {
      days.reserve(weeklyDays->size());
      for (const auto day : *weeklyDays) days.push_back(ekWeekday(day));
    }
    // With no rule, saveEvent stores a single event.
    if (days.empty()) return std::nullopt;
    return weeklyRule(std::move(days));
  }
  return std::nullopt;
}

void saveEvent(store::EventStore& store, const HelperRequest& request) {
  if (!request.title() || !request.startDateMs()) {
    // finish must not return here: the lines below dereference both values.
    finish(HelperResponse(false, std::nullopt, "invalid export request"));
  }

  store::NewEvent event = store::newEvent(store);
  event.title = cutTitle(*request.title());
  // Milliseconds become seconds, fraction kept: 1500 gives 1.5, and the end is then 901.5.
  event.startDate = *request.startDateMs() / 1000.0;
  event.endDate = event.startDate + exportedEventDuration;
  event.calendar = store::defaultCalendarForNewEvents(store);
  event.recurrenceRule = recurrenceRule(request.recurrence(), request.weeklyDays());

  if (const auto error = store::saveEvent(store, event, store::spanFutureEvents)) {
    finish(HelperResponse(false, std::nullopt, error->localizedDescription));
  }
  finish(HelperResponse(true, std::nullopt, std::nullopt));
}

}  // namespace agent
