// The local calendar store: a vdir under $XDG_DATA_HOME/calendars, the access decision under
// $XDG_STATE_HOME/calendar-agent, and a question dialog to ask for access.
#include "../src/store.h"

#include <chrono>
#include <exception>
#include <thread>
#include <utility>

#include "access.h"
#include "dialog.h"
#include "ics_item.h"
#include "paths.h"
#include "save.h"
#include "vdir.h"

namespace store {

// The store keeps nothing itself: every call reads the files anew, from the root that the
// environment names at that moment.
struct EventStore {};

namespace {

void askInBackground(AccessCompletion completion) {
  std::thread([completion = std::move(completion)] {
    using calendar_linux::DialogAnswer;
    const calendar_linux::DialogOutcome outcome = calendar_linux::askWithDialog();
    switch (outcome.answer) {
      case DialogAnswer::yes:
        calendar_linux::recordDecision("full");
        completion(true, std::nullopt);
        return;
      case DialogAnswer::no:
        calendar_linux::recordDecision("denied");
        completion(false, std::nullopt);
        return;
      case DialogAnswer::failed:
        completion(false, StoreError{"Calendar access could not be asked for: " + outcome.reason +
                                     ". To allow it without a dialog, run: echo full > " +
                                     calendar_linux::accessDecisionPath()});
        return;
    }
  }).detach();
}

}  // namespace

EventStore* openEventStore() {
  static EventStore store;
  return &store;
}

std::int64_t authorizationStatus() { return calendar_linux::recordedStatus(); }

void requestFullAccessToEvents(EventStore&, AccessCompletion completion) {
  askInBackground(std::move(completion));
}

void requestAccessToEvents(EventStore&, AccessCompletion completion) {
  askInBackground(std::move(completion));
}

std::optional<std::vector<Event>> eventsMatching(EventStore&, double start, double end) {
  std::vector<Event> events;
  const std::string root = calendar_linux::calendarsRoot();
  // However many items hold costly repetitions, the whole answer comes within seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const std::string& calendar : calendar_linux::calendarNames(root)) {
    const std::string directory = root + "/" + calendar;
    for (const std::string& item : calendar_linux::itemNames(directory)) {
      try {
        const auto text = calendar_linux::readRegularFile(directory + "/" + item,
                                                          calendar_linux::maximumItemBytes);
        if (!text) continue;
        for (auto& o : calendar_linux::occurrencesOfItem(*text, start, end, deadline))
          events.push_back(Event{std::move(o.uid), std::move(o.title), o.start, o.isAllDay});
      } catch (const std::exception&) {
        // An item that cannot be read is skipped like any unreadable file.
      }
    }
  }
  return events;
}

std::optional<Calendar> defaultCalendarForNewEvents(EventStore&) {
  const auto name = calendar_linux::ensureDefaultCalendar(calendar_linux::calendarsRoot());
  if (!name) return std::nullopt;
  return Calendar{*name};
}

NewEvent newEvent(EventStore&) { return NewEvent{}; }

std::optional<StoreError> saveEvent(EventStore&, const NewEvent& event, int) {
  const std::string root = calendar_linux::calendarsRoot();
  if (!event.calendar)
    return StoreError{"Could not save the event: there is no calendar to save it in (" + root +
                      ")"};
  const std::string& name = event.calendar->identifier;
  if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos)
    return StoreError{"Could not save the event: the calendar name is not usable (" + name + ")"};
  if (auto error = calendar_linux::saveItem(root + "/" + name, event))
    return StoreError{std::move(*error)};
  return std::nullopt;
}

}  // namespace store
