// store.h over the fake's state: scripted status, access answers, events and save results.
#include "store.h"

#include <string>
#include <utility>

#include "query_windows.h"
#include "trace.h"

namespace store {

// One store per process; the fake keeps all its data in fake::state().
struct EventStore {};

namespace {

void requestAccess(bool fullAccess, AccessCompletion completion) {
  fake::State& s = fake::state();
  s.accessRequests.push_back({fullAccess, s.monotonicSeconds});
  if (!s.accessAnswer) return;  // the user never answers
  const fake::AccessAnswer answer = *s.accessAnswer;
  // The platform calls the completion from a thread of its own; the fake calls it when the
  // loop's clock reaches the answer, outside any main-queue task.
  fake::addTimer(s.monotonicSeconds + answer.afterSeconds, true,
                 [answer, completion = std::move(completion)] {
                   if (answer.statusAfterwards) {
                     fake::state().authorizationStatus = *answer.statusAfterwards;
                   }
                   fake::state().calls.emplace_back("accessCompletion");
                   completion(answer.granted, answer.error);
                   fake::state().calls.emplace_back("accessCompletionReturned");
                 });
}

}  // namespace

EventStore* openEventStore() {
  static EventStore instance;
  ++fake::trace("openEventStore").storesOpened;
  return &instance;
}

std::int64_t authorizationStatus() {
  fake::State& s = fake::trace("authorizationStatus");
  ++s.statusQueries;
  return s.authorizationStatus;
}

void requestFullAccessToEvents(EventStore&, AccessCompletion completion) {
  fake::trace("requestFullAccessToEvents");
  requestAccess(true, std::move(completion));
}

void requestAccessToEvents(EventStore&, AccessCompletion completion) {
  fake::trace("requestAccessToEvents");
  requestAccess(false, std::move(completion));
}

void refreshAfterGrant(EventStore&) { fake::trace("refreshAfterGrant"); }

std::optional<StoreError> unavailableReason(EventStore&) {
  return fake::trace("unavailableReason").unavailable;
}

StoreStatus storeStatus(EventStore& store) {
  StoreStatus status = fake::trace("storeStatus").storeStatus;
  if (auto reason = unavailableReason(store)) status.unusable = reason->localizedDescription;
  return status;
}

std::optional<std::vector<Event>> eventsMatching(EventStore&, double start, double end,
                                                 std::size_t enough) {
  fake::State& s = fake::trace("eventsMatching");
  auto query = [&s](double from, double to) {
    s.queries.push_back({from, to});
    return s.answerQuery ? s.answerQuery(from, to) : s.events;
  };
  if (!s.queryWindowSeconds) return query(start, end);
  WindowedEvents found = eventsInWindows(start, end, *s.queryWindowSeconds, maxQueryWindows, enough, query);
  if (found.tooLong) s.unavailable = StoreError{std::string(tooLongRangeMessage)};
  return std::move(found.events);
}

std::optional<Calendar> defaultCalendarForNewEvents(EventStore&) {
  return fake::trace("defaultCalendarForNewEvents").defaultCalendar;
}

NewEvent newEvent(EventStore&) { return fake::trace("newEvent").newEventTemplate; }

std::optional<StoreError> saveEvent(EventStore&, const NewEvent& event, int span) {
  fake::State& s = fake::trace("saveEvent");
  s.saveSpans.push_back(span);
  if (s.saveError) return s.saveError;
  s.savedEvents.push_back(event);
  return std::nullopt;
}

}  // namespace store
