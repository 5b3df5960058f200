// The calendar store on Linux: the events live in Akonadi or in Evolution Data Server
// (through a module loaded at start when the session has it), or in a vdir under
// $XDG_DATA_HOME/calendars. All share the access decision under
// $XDG_STATE_HOME/calendar-agent, the question dialog and the writing of new events; EDS and
// the vdir store share the reading of items too, while Akonadi's module expands its events
// with KDE's own calendar library.
#include "../src/store.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "../src/platform.h"
#include "access.h"
#include "dialog.h"
#include "ics_item.h"
#include "paths.h"
#include "save.h"
#include "store_choice.h"
#include "vdir_reading.h"

namespace store {

// The choice of store is all the store keeps: the vdir store reads the files anew at every
// call, from the root that the environment names at that moment.
struct EventStore {
  calendar_linux::ChosenStore chosen;
  // Set when the desktop's store could read none of its calendars for a query.
  std::optional<std::string> readFailure;
  // Why Akonadi has no calendar for new events.
  std::optional<std::string> noCalendarReason;
  // Set when a query ran out of time; said as it is.
  std::optional<std::string> timeFailure;
};

namespace {

constexpr const char* unavailableSavePrefix =
    "Could not save the event: the calendar service is not available: ";
constexpr const char* edsUnavailablePrefix =
    "The calendar service (Evolution Data Server) is not available: ";
constexpr const char* akonadiUnavailablePrefix =
    "The calendar service (Akonadi) is not available: ";
// What a user can do about it, said with every such failure.
constexpr const char* vdirHint =
    ". To use the agent's local calendar store instead, set CALENDAR_AGENT_STORE=vdir";

// Each item's work is bounded by counts (recurrence.h); this bound on a whole query's wall
// time is only there to protect the host from a store of many costly items, far above what
// a real store takes on a loaded machine. Reaching it fails the import: a slow machine never
// makes a shorter list.
constexpr std::chrono::seconds readingTimeLimit{60};

std::chrono::steady_clock::time_point readingDeadline() {
  return std::chrono::steady_clock::now() + readingTimeLimit;
}

std::string readingTimeFailure() {
  return "Reading the calendars took longer than the time limit of " +
         std::to_string(readingTimeLimit.count()) + " seconds";
}

void addOccurrences(const std::string& text, double start, double end,
                    std::chrono::steady_clock::time_point deadline, std::vector<Event>& events) {
  try {
    for (auto& o : calendar_linux::occurrencesOfItem(text, start, end, deadline))
      events.push_back(Event{std::move(o.uid), std::move(o.title), o.start, o.isAllDay});
  } catch (const std::exception&) {
    // An item that cannot be read is skipped like any unreadable file.
  }
}

std::vector<Event> vdirEventsMatching(double start, double end) {
  const std::string root = calendar_linux::calendarsRoot();
  std::vector<Event> events;
  for (auto& o : calendar_linux::vdirOccurrences(root, start, end, readingDeadline(),
                                                 calendar_linux::defaultCacheUse(root)))
    events.push_back(Event{std::move(o.uid), std::move(o.title), o.start, o.isAllDay});
  return events;
}

std::optional<std::vector<Event>> edsEventsMatching(EventStore& store,
                                                    const calendar_eds::Module& eds, double start,
                                                    double end) {
  const auto deadline = readingDeadline();
  const calendar_eds::ItemsAnswer answer = eds.itemsBetween(start, end);
  if (answer.timeFailure) {
    store.timeFailure = "The calendar service (Evolution Data Server) " + *answer.timeFailure;
    return std::nullopt;
  }
  if (!answer.items) {
    store.readFailure = "none of its calendars could be opened";
    return std::nullopt;
  }
  std::vector<Event> events;
  for (const std::string& item : *answer.items)
    if (item.size() <= calendar_linux::maximumItemBytes)  // as for a vdir item
      addOccurrences(item, start, end, deadline, events);
  return events;
}

void keepText(void* context, const char* text) { *static_cast<std::string*>(context) = text; }

void addAkonadiOccurrence(void* context, const char* uid, const char* title, double start,
                          int isAllDay) {
  std::optional<std::string> id;
  if (uid != nullptr && *uid != '\0') id = uid;
  std::optional<std::string> name;
  if (title != nullptr) name = title;
  static_cast<std::vector<Event>*>(context)->push_back(
      Event{std::move(id), std::move(name), start, isAllDay != 0});
}

// Occurrences and a failure's text, from one call of the Akonadi module.
struct AkonadiAnswer {
  std::vector<Event> events;
  std::string text;
  static void occurrence(void* c, const char* uid, const char* title, double start, int allDay) {
    addAkonadiOccurrence(&static_cast<AkonadiAnswer*>(c)->events, uid, title, start, allDay);
  }
  static void keep(void* c, const char* text) { static_cast<AkonadiAnswer*>(c)->text = text; }
  calendar_akonadi::Sink sink() { return {this, occurrence, keep}; }
};

std::optional<std::vector<Event>> akonadiEventsMatching(EventStore& store, double start,
                                                        double end) {
  AkonadiAnswer answer;
  const calendar_akonadi::Sink sink = answer.sink();
  if (store.chosen.akonadi->occurrencesBetween(
          start, end, static_cast<int>(calendar_linux::maximumOccurrencesPerItem), &sink) != 0) {
    store.readFailure = answer.text;
    return std::nullopt;
  }
  return std::move(answer.events);
}

std::optional<StoreError> akonadiSave(EventStore& store, const NewEvent& event) {
  if (!event.calendar)
    return StoreError{store.noCalendarReason.value_or(
        "Could not save the event: Akonadi has no calendar that new events can be saved in")};
  const calendar_linux::ItemPlan plan = calendar_linux::planItem(event);
  if (plan.error) return StoreError{*plan.error};
  const std::string text = calendar_linux::newItemText(platform::randomUuid(), event, plan);
  AkonadiAnswer answer;
  const calendar_akonadi::Sink sink = answer.sink();
  if (store.chosen.akonadi->createEvent(event.calendar->identifier.c_str(), text.c_str(), &sink) !=
      0)
    return StoreError{answer.text};
  return std::nullopt;
}

std::optional<StoreError> vdirSave(const NewEvent& event) {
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

std::optional<StoreError> edsSave(const calendar_eds::Module& eds, const NewEvent& event) {
  if (!event.calendar)
    return StoreError{"Could not save the event: the calendar service has no default calendar"};
  const calendar_linux::ItemPlan plan = calendar_linux::planItem(event);
  if (plan.error) return StoreError{*plan.error};
  const std::string text = calendar_linux::newItemText(platform::randomUuid(), event, plan);
  if (auto error = eds.createEvent(event.calendar->identifier, text))
    return StoreError{std::move(*error)};
  return std::nullopt;
}

// The host's client reads this opening as "the question could not be put", never a refusal.
// The hint makes the decision's folder too: on a fresh home it does not exist yet.
std::string cannotAskError(const std::string& reason) {
  const std::string file = calendar_linux::accessDecisionPath();
  const std::string folder = file.substr(0, file.find_last_of('/'));
  return "Calendar access could not be asked for: " + reason +
         ". To allow it without a dialog, run: mkdir -p \"" + folder + "\" && echo full > \"" + file + "\"";
}

// Asks once this agent's turn has come, unless the agent whose turn came first has recorded
// the user's decision by then: that decision answers this agent too.
void askWhenItsTurnComes(const AccessCompletion& completion) {
  using calendar_linux::DialogAnswer;
  // Where no question can be put, the agent says why at once, and writes nothing.
  if (auto reason = calendar_linux::dialogUnavailableReason())
    return completion(false, StoreError{cannotAskError(*reason)});
  calendar_linux::DialogOutcome outcome;
  {
    const calendar_linux::AskingTurn turn = calendar_linux::waitForTurnToAsk();
    const std::int64_t status = calendar_linux::recordedStatus();
    if (status == statusFullAccess) return completion(true, std::nullopt);
    if (status == statusDenied || status == statusRestricted)
      return completion(false, std::nullopt);
    outcome = calendar_linux::askWithDialog();
    if (outcome.answer == DialogAnswer::yes) calendar_linux::recordDecision("full");
    if (outcome.answer == DialogAnswer::no) calendar_linux::recordDecision("denied");
  }
  switch (outcome.answer) {
    case DialogAnswer::yes:
      return completion(true, std::nullopt);
    case DialogAnswer::no:
      return completion(false, std::nullopt);
    case DialogAnswer::failed:
      return completion(false, StoreError{cannotAskError(outcome.reason)});
  }
}

void askInBackground(AccessCompletion completion) {
  std::thread([completion = std::move(completion)] { askWhenItsTurnComes(completion); }).detach();
}

}  // namespace

EventStore* openEventStore() {
  static EventStore store{calendar_linux::chooseStore(), std::nullopt, std::nullopt, std::nullopt};
  return &store;
}

std::int64_t authorizationStatus() { return calendar_linux::recordedStatus(); }

void requestFullAccessToEvents(EventStore&, AccessCompletion completion) {
  askInBackground(std::move(completion));
}

void requestAccessToEvents(EventStore&, AccessCompletion completion) {
  askInBackground(std::move(completion));
}

std::optional<StoreError> unavailableReason(EventStore& store) {
  if (store.timeFailure) return StoreError{*store.timeFailure};
  const auto& failure = store.chosen.failure ? store.chosen.failure : store.readFailure;
  if (!failure) return std::nullopt;
  const char* prefix = store.chosen.kind == calendar_linux::StoreKind::akonadi
                           ? akonadiUnavailablePrefix
                           : edsUnavailablePrefix;
  return StoreError{prefix + *failure + vdirHint};
}

// Every query reads the store anew, and nothing is read before access is granted.
void refreshAfterGrant(EventStore&) {}

StoreStatus storeStatus(EventStore& store) {
  StoreStatus status;
  // A failed service store is still the store in use: the agent does not fall back to vdir.
  status.name = calendar_linux::storeName(store.chosen.kind);
  // EDS on the bus may still open none of its calendars (no calendar factory): a query of one
  // second finds out as an import would, and reads next to nothing. The vdir store is not
  // read, since reading it writes the item cache.
  if (store.chosen.eds && !store.readFailure) {
    const double now = platform::currentInstant();
    eventsMatching(store, now, now + 1, 1);
  }
  if (auto reason = unavailableReason(store))
    status.unusable = std::move(reason->localizedDescription);
  if (auto reason = calendar_linux::dialogUnavailableReason())
    status.cannotAsk = cannotAskError(*reason);
  status.decisionFile = calendar_linux::accessDecisionPath();
  return status;
}

// Each Linux store searches the whole range in one pass, so `enough` saves it nothing.
std::optional<std::vector<Event>> eventsMatching(EventStore& store, double start, double end,
                                                 std::size_t /*enough*/) {
  try {
    if (store.chosen.eds) return edsEventsMatching(store, *store.chosen.eds, start, end);
    if (store.chosen.akonadi) return akonadiEventsMatching(store, start, end);
    if (store.chosen.failure) return std::nullopt;
    return vdirEventsMatching(start, end);
  } catch (const calendar_linux::QueryTimeLimitReached&) {
    store.timeFailure = readingTimeFailure();
    return std::nullopt;
  }
}

std::optional<Calendar> defaultCalendarForNewEvents(EventStore& store) {
  std::optional<std::string> name;
  if (store.chosen.eds) {
    name = store.chosen.eds->defaultCalendar();
  } else if (store.chosen.akonadi) {
    std::string text;
    const calendar_akonadi::Sink sink{&text, nullptr, keepText};
    if (store.chosen.akonadi->defaultCalendar(&sink) == 1) {
      name = text;
    } else {
      store.noCalendarReason = text;
    }
  } else if (!store.chosen.failure) {
    name = calendar_linux::ensureDefaultCalendar(calendar_linux::calendarsRoot());
  }
  if (!name) return std::nullopt;
  return Calendar{*name};
}

NewEvent newEvent(EventStore&) { return NewEvent{}; }

std::optional<StoreError> saveEvent(EventStore& store, const NewEvent& event, int) {
  if (store.chosen.eds) return edsSave(*store.chosen.eds, event);
  if (store.chosen.akonadi) return akonadiSave(store, event);
  if (store.chosen.failure)
    return StoreError{unavailableSavePrefix + *store.chosen.failure + vdirHint};
  return vdirSave(event);
}

}  // namespace store
