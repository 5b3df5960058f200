// The calendar store: access, the date-range query, the default calendar and saving.
// Exactly one backend (linux/, macos/ or fake/) defines every function declared here.
// Instants are seconds since the Unix epoch, with fraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace store {

// The backend's store object; the logic only ever holds a pointer to it.
struct EventStore;

// Authorization status values for events.
inline constexpr std::int64_t statusNotDetermined = 0;
inline constexpr std::int64_t statusRestricted = 1;
inline constexpr std::int64_t statusDenied = 2;
inline constexpr std::int64_t statusFullAccess = 3;
inline constexpr std::int64_t statusWriteOnly = 4;

struct StoreError {
  std::string localizedDescription;
};

// One event as a query returns it.
struct Event {
  std::optional<std::string> eventIdentifier;
  std::optional<std::string> title;
  double startDate = 0;
  bool isAllDay = false;
};

struct Calendar {
  std::string identifier;
};

inline constexpr int frequencyDaily = 0;
inline constexpr int frequencyWeekly = 1;

// A repetition rule without end; `daysOfTheWeek` holds weekdays 1 (Sunday) to 7 (Saturday),
// in order, repeats kept; empty for a daily rule.
struct RecurrenceRule {
  int frequency = frequencyDaily;
  int interval = 1;
  std::vector<int> daysOfTheWeek;
};

// A new, unsaved event. Properties not listed keep what a new event of the store starts with.
struct NewEvent {
  std::string title;
  double startDate = 0;
  double endDate = 0;
  std::optional<Calendar> calendar;
  std::optional<RecurrenceRule> recurrenceRule;
};

inline constexpr int spanFutureEvents = 1;

using AccessCompletion = std::function<void(bool granted, std::optional<StoreError> error)>;

// One store object for the whole process.
EventStore* openEventStore();
// Asked anew at every call.
std::int64_t authorizationStatus();
// The completion runs exactly once, on a thread of the store's choice.
void requestFullAccessToEvents(EventStore& store, AccessCompletion completion);
void requestAccessToEvents(EventStore& store, AccessCompletion completion);
// Called once access has been granted, before the store is read: a store object made before
// the grant may go on answering as it did without access (no calendars, no default
// calendar), so the backend reads afresh from here on.
void refreshAfterGrant(EventStore& store);
// Why the store cannot be used at all (its service is there but out of reach), or nothing
// when it can; asked before a query and again after one that gave nothing. An import answers
// with this error rather than with an empty list.
std::optional<StoreError> unavailableReason(EventStore& store);

// What a status request reports of the store, found without asking the user and without
// writing anything: the store's name ("vdir", "eds", "eventkit"), why it cannot be used (the
// words an import would answer with), why the access question could not be put if it were
// asked now, and the file that keeps the user's decision, where there is one.
struct StoreStatus {
  std::string name;
  std::optional<std::string> unusable;
  std::optional<std::string> cannotAsk;
  std::optional<std::string> decisionFile;
};
StoreStatus storeStatus(EventStore& store);

// The events of all calendars that overlap [start, end), or nothing; synchronous. The caller
// keeps only the earliest `enough` by start: a store that searches part by part may stop
// once it holds that many that start before everything it has not searched yet.
std::optional<std::vector<Event>> eventsMatching(EventStore& store, double start, double end,
                                                 std::size_t enough);
std::optional<Calendar> defaultCalendarForNewEvents(EventStore& store);
// A new event of the store, with the store's defaults.
NewEvent newEvent(EventStore& store);
// Nothing once stored; the store's error otherwise. Synchronous, no separate commit.
std::optional<StoreError> saveEvent(EventStore& store, const NewEvent& event, int span);

}  // namespace store
