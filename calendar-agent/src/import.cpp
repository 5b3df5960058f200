#include "import.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "lifecycle.h"
#include "platform.h"
#include "records.h"
#include "title.h"

namespace agent {

namespace {

// A store that cannot be used answers with its reason: an empty list would tell the user
// that they have no events. True when it has answered.
bool answeredUnavailable(store::EventStore& store) {
  auto reason = store::unavailableReason(store);
  if (!reason) return false;
  finish(HelperResponse(false, std::vector<CalendarEventPayload>{},
                        std::move(reason->localizedDescription)));
  return true;
}

}  // namespace

void fetchEvents(store::EventStore& store, std::int64_t daysAhead) {
  if (answeredUnavailable(store)) return;
  const double now = platform::currentInstant();
  const std::int64_t days = daysAhead >= 2 ? daysAhead : 1;
  // A date the calendar cannot form gives an empty window, never an error.
  const double end = platform::addCalendarDays(now, days).value_or(now);

  std::optional<std::vector<store::Event>> found = store::eventsMatching(store, now, end, maxImportedEvents);
  // A query that gave nothing may have shown that the store cannot be used after all.
  if (!found && answeredUnavailable(store)) return;
  std::vector<store::Event> events = std::move(found).value_or(std::vector<store::Event>{});
  // An event whose start has no finite value in milliseconds can be neither ordered nor
  // written; leave it out rather than lose the whole response.
  std::erase_if(events,
                [](const store::Event& event) { return !std::isfinite(event.startDate * 1000.0); });
  std::stable_sort(events.begin(), events.end(), [](const store::Event& a, const store::Event& b) {
    return a.startDate < b.startDate;
  });
  if (events.size() > maxImportedEvents) events.resize(maxImportedEvents);

  std::vector<CalendarEventPayload> payloads;
  payloads.reserve(events.size());
  for (const auto& event : events) {
    std::string id = event.eventIdentifier ? *event.eventIdentifier : platform::randomUuid();
    std::string title = cutTitle(event.title ? std::string_view(*event.title) : defaultEventTitle);
    payloads.emplace_back(std::move(id), std::move(title), event.startDate * 1000.0,
                          event.isAllDay);
  }
  finish(HelperResponse(true, std::move(payloads), std::nullopt));
}

}  // namespace agent
