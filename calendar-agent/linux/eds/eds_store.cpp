// The module that reaches Evolution Data Server through libecal, found at run time
// (eds_library.h). Everything runs on the agent's main thread, on a main context of the
// module's own, so that no call waits for a main loop that nobody runs, and every wait has a
// deadline. GObject casts are plain casts: the checked ones would call libecal's type
// functions, which are not among those the module looks up.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libecal/libecal.h>
#include <libical/ical.h>

#include "eds_library.h"
#include "eds_module.h"

namespace {

// How long EDS may take to open the calendars, and to give the whole of the repeating events.
// Reaching it fails the query, so it is generous: a busy machine takes longer, never less.
constexpr gint64 connectLimitSeconds = 15;
constexpr gint64 connectLimitUs = connectLimitSeconds * G_USEC_PER_SEC;
constexpr std::int64_t secondsPerDay = 86400;
constexpr const char* savePrefix = "Could not save the event: ";

GMainContext* moduleContext = nullptr;
ESourceRegistry* registry = nullptr;
// Set when a call of the current query did not answer within its time limit: the query then
// fails rather than list fewer events.
std::optional<std::string> timeFailure;

void noteTimeLimit(const char* what) {
  if (!timeFailure) timeFailure = what;
}

// Whether a failed call of libecal gave up waiting, rather than being refused.
bool timedOut(const GError* error) {
  return error != nullptr && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                              g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT));
}

// The result of one asynchronous call. An abandoned one (its deadline passed) is never
// freed: its callback may still come.
struct Pending {
  GAsyncResult* result = nullptr;
};

void keepResult(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result = G_ASYNC_RESULT(g_object_ref(result));
}

gboolean markTimedOut(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

// Runs the module's context until every call has answered; false at the deadline.
bool runUntilAnswered(const std::vector<Pending*>& pending, gint64 deadlineUs) {
  const auto answered = [&] {
    return std::all_of(pending.begin(), pending.end(),
                       [](const Pending* p) { return p->result != nullptr; });
  };
  while (!answered()) {
    const gint64 left = deadlineUs - g_get_monotonic_time();
    if (left <= 0) return false;
    bool timedOut = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(left / 1000 + 1));
    g_source_set_callback(timer, markTimedOut, &timedOut, nullptr);
    g_source_attach(timer, moduleContext);
    g_main_context_iteration(moduleContext, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  return true;
}

std::string takeMessage(GError* error, const char* fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return message;
}

// Connects to each source at once (not waiting for a remote store to come online); nullptr
// for a source that failed or did not answer in time.
std::vector<ECalClient*> connectAll(const std::vector<ESource*>& sources) {
  const gint64 deadline = g_get_monotonic_time() + connectLimitUs;
  GCancellable* cancellable = g_cancellable_new();
  std::vector<Pending*> pending;
  for (ESource* source : sources) {
    pending.push_back(new Pending);
    eds::e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS, static_cast<guint32>(-1),
                         cancellable, keepResult, pending.back());
  }
  const bool all = runUntilAnswered(pending, deadline);
  if (!all) {
    g_cancellable_cancel(cancellable);
    noteTimeLimit("did not open every calendar within 15 seconds");
  }
  std::vector<ECalClient*> clients;
  for (Pending* p : pending) {
    ECalClient* client = nullptr;
    if (p->result != nullptr) {
      GError* error = nullptr;
      client = reinterpret_cast<ECalClient*>(eds::e_cal_client_connect_finish(p->result, &error));
      g_clear_error(&error);
      g_object_unref(p->result);
      delete p;
    }
    clients.push_back(client);
  }
  g_object_unref(cancellable);
  return clients;
}

std::string utcText(double seconds) {
  const double clamped = std::clamp(seconds, 0.0, 253402300799.0);  // 1970 to 9999
  const auto t = static_cast<std::time_t>(std::floor(clamped));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

icalcomponent* nativeOf(ICalComponent* component) {
  return static_cast<icalcomponent*>(i_cal_object_get_native(I_CAL_OBJECT(component)));
}

std::string textOf(icalcomponent* component) {
  char* text = icalcomponent_as_ical_string_r(component);
  std::string result = text != nullptr ? text : "";
  std::free(text);
  return result;
}

bool repeats(icalcomponent* event) {
  return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

void collectZoneNames(icalcomponent* event, std::set<std::string>& names) {
  for (icalproperty* p = icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY); p != nullptr;
       p = icalcomponent_get_next_property(event, ICAL_ANY_PROPERTY)) {
    if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
      if (const char* name = icalparameter_get_tzid(tzid)) names.insert(name);
  }
}

// The VTIMEZONE of a zone that libical does not know by name, from the calendar.
std::string zoneDefinition(ECalClient* client, const std::string& tzid,
                           std::map<std::string, std::string>& cache) {
  if (icaltimezone_get_builtin_timezone(tzid.c_str()) != nullptr ||
      icaltimezone_get_builtin_timezone_from_tzid(tzid.c_str()) != nullptr)
    return "";
  if (const auto it = cache.find(tzid); it != cache.end()) return it->second;
  std::string text;
  ICalTimezone* zone = nullptr;  // owned by the client
  GError* error = nullptr;
  if (!eds::e_cal_client_get_timezone_sync(client, tzid.c_str(), &zone, nullptr, &error) &&
      timedOut(error))
    noteTimeLimit("did not give a time zone in time");
  if (zone != nullptr && error == nullptr) {
    auto* native = static_cast<icaltimezone*>(i_cal_object_get_native(I_CAL_OBJECT(zone)));
    if (icalcomponent* component = native ? icaltimezone_get_component(native) : nullptr)
      text = textOf(component);
  }
  g_clear_error(&error);
  cache.emplace(tzid, text);
  return text;
}

// The calendar's objects that match the query; nothing when it cannot be read.
std::optional<GSList*> objectsMatching(ECalClient* client, const std::string& query) {
  GSList* found = nullptr;  // ICalComponent*
  GError* error = nullptr;
  if (!eds::e_cal_client_get_object_list_sync(client, query.c_str(), &found, nullptr, &error)) {
    if (timedOut(error)) noteTimeLimit("did not list a calendar's events in time");
    g_clear_error(&error);
    return std::nullopt;
  }
  return found;
}

using EventsByUid = std::map<std::string, std::vector<icalcomponent*>>;

void groupEvents(GSList* components, EventsByUid& byUid) {
  for (GSList* l = components; l != nullptr; l = l->next) {
    icalcomponent* event = nativeOf(static_cast<ICalComponent*>(l->data));
    if (icalcomponent_isa(event) != ICAL_VEVENT_COMPONENT) continue;
    const char* uid = icalcomponent_get_uid(event);
    byUid[uid != nullptr ? uid : ""].push_back(event);
  }
}

// Every object of each event, asked for several at a time (a bus limits the calls that
// wait for an answer); answers that do not come within the limit fail the query.
std::vector<GSList*> readWholeEvents(ECalClient* client, const std::vector<std::string>& uids,
                                     EventsByUid& byUid) {
  constexpr std::size_t callsAtOnce = 64;
  const gint64 deadline = g_get_monotonic_time() + connectLimitUs;
  GCancellable* cancellable = g_cancellable_new();
  std::vector<Pending*> pending;
  for (std::size_t first = 0; first < uids.size(); first += callsAtOnce) {
    std::vector<Pending*> batch;
    for (std::size_t i = first; i < std::min(uids.size(), first + callsAtOnce); ++i) {
      batch.push_back(new Pending);
      eds::e_cal_client_get_objects_for_uid(client, uids[i].c_str(), cancellable, keepResult,
                                       batch.back());
    }
    pending.insert(pending.end(), batch.begin(), batch.end());
    if (!runUntilAnswered(batch, deadline)) {
      g_cancellable_cancel(cancellable);
      noteTimeLimit("did not give every repeating event within 15 seconds");
      break;
    }
  }
  std::vector<GSList*> lists;  // ECalComponent*, to be freed once the texts are made
  for (std::size_t i = 0; i < pending.size(); ++i) {
    if (pending[i]->result == nullptr) continue;
    GSList* components = nullptr;
    GError* error = nullptr;
    if (eds::e_cal_client_get_objects_for_uid_finish(client, pending[i]->result, &components,
                                                &error)) {
      std::vector<icalcomponent*> events;
      for (GSList* l = components; l != nullptr; l = l->next) {
        ICalComponent* c = eds::e_cal_component_get_icalcomponent(static_cast<ECalComponent*>(l->data));
        if (c != nullptr && icalcomponent_isa(nativeOf(c)) == ICAL_VEVENT_COMPONENT)
          events.push_back(nativeOf(c));
      }
      if (!events.empty()) byUid[uids[i]] = std::move(events);
      lists.push_back(components);
    }
    g_clear_error(&error);
    g_object_unref(pending[i]->result);
    delete pending[i];
  }
  g_object_unref(cancellable);
  return lists;
}

std::string itemText(const std::vector<icalcomponent*>& events, ECalClient* client,
                     std::map<std::string, std::string>& zoneCache) {
  std::set<std::string> zoneNames;
  for (icalcomponent* e : events) collectZoneNames(e, zoneNames);
  std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//calendar-agent//EN\r\n";
  for (const auto& name : zoneNames) text += zoneDefinition(client, name, zoneCache);
  for (icalcomponent* e : events) text += textOf(e);
  text += "END:VCALENDAR\r\n";
  return text;
}

bool isOccurrence(icalcomponent* event) {
  return icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// Completes each repeating event from every recurring object of the calendar, which EDS
// gives in one answer (rules, dates and every moved or changed occurrence count as
// recurrences), in place of one call per event: a call costs the agent far more than the
// objects it brings. Returns the events still lacking their master, which only a call of
// their own can bring (a master without rule or date, outside the range).
std::vector<std::string> completeRepeating(GSList* recurring,
                                           const std::vector<std::string>& repeating,
                                           EventsByUid& byUid) {
  EventsByUid allRecurring;
  groupEvents(recurring, allRecurring);
  std::vector<std::string> lacking;
  for (const std::string& uid : repeating) {
    std::vector<icalcomponent*>& matched = byUid[uid];
    std::vector<icalcomponent*> whole;
    if (const auto it = allRecurring.find(uid); it != allRecurring.end()) whole = it->second;
    if (std::all_of(whole.begin(), whole.end(), isOccurrence))
      for (icalcomponent* e : matched)
        if (!isOccurrence(e)) whole.push_back(e);
    // The master first, as EDS gives a whole event.
    std::stable_partition(whole.begin(), whole.end(),
                          [](icalcomponent* e) { return !isOccurrence(e); });
    if (whole.empty() || isOccurrence(whole.front())) {
      lacking.push_back(uid);
      continue;
    }
    matched = std::move(whole);
  }
  return lacking;
}

void addItemsOfCalendar(ECalClient* client, const std::string& query,
                        std::vector<std::string>& items) {
  const auto found = objectsMatching(client, query);
  if (!found) return;  // a calendar that cannot be read is skipped, like an unreadable file
  EventsByUid byUid;
  groupEvents(*found, byUid);
  // A repeating event's moved occurrences may lie outside the range that matched: read all
  // objects of those events.
  std::vector<std::string> repeating;
  for (const auto& [uid, events] : byUid)
    if (!uid.empty() && std::any_of(events.begin(), events.end(), repeats))
      repeating.push_back(uid);
  std::optional<GSList*> recurring;
  if (!repeating.empty()) recurring = objectsMatching(client, "(has-recurrences?)");
  const std::vector<std::string> lacking =
      recurring ? completeRepeating(*recurring, repeating, byUid) : repeating;
  const std::vector<GSList*> whole = readWholeEvents(client, lacking, byUid);
  std::map<std::string, std::string> zoneCache;
  for (const auto& [uid, events] : byUid) {
    if (uid.empty()) {
      // Events without a UID cannot belong together: each is an item of its own.
      for (icalcomponent* e : events) items.push_back(itemText({e}, client, zoneCache));
    } else {
      items.push_back(itemText(events, client, zoneCache));
    }
  }
  for (GSList* list : whole) g_slist_free_full(list, g_object_unref);
  if (recurring) g_slist_free_full(*recurring, g_object_unref);
  g_slist_free_full(*found, g_object_unref);
}

std::optional<std::string> openRegistry(int limitMs) {
  if (registry != nullptr) return std::nullopt;
  if (auto failure = eds::loadLibraries()) return failure;
  if (moduleContext == nullptr) {
    moduleContext = g_main_context_new();
    g_main_context_push_thread_default(moduleContext);
  }
  const gint64 deadline = g_get_monotonic_time() + gint64{limitMs} * 1000;
  GCancellable* cancellable = g_cancellable_new();
  auto* pending = new Pending;
  eds::e_source_registry_new(cancellable, keepResult, pending);
  if (!runUntilAnswered({pending}, deadline)) {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return "the source registry did not answer in time";
  }
  g_object_unref(cancellable);
  GError* error = nullptr;
  registry = eds::e_source_registry_new_finish(pending->result, &error);
  g_object_unref(pending->result);
  delete pending;
  if (registry == nullptr) return takeMessage(error, "the source registry is not available");
  // Without its service the registry object still comes, empty: a running registry always
  // has its built-in sources.
  GList* sources = eds::e_source_registry_list_sources(registry, nullptr);
  const bool running = sources != nullptr;
  g_list_free_full(sources, g_object_unref);
  if (!running) {
    g_clear_object(&registry);
    return "the source registry is not running";
  }
  return std::nullopt;
}

calendar_eds::ItemsAnswer itemsBetween(double start, double end) {
  if (registry == nullptr) return {};
  timeFailure.reset();
  GList* enabled = eds::e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_CALENDAR);
  std::vector<ESource*> sources;
  for (GList* l = enabled; l != nullptr; l = l->next) sources.push_back(static_cast<ESource*>(l->data));
  std::sort(sources.begin(), sources.end(), [](ESource* a, ESource* b) {
    return g_strcmp0(eds::e_source_get_uid(a), eds::e_source_get_uid(b)) < 0;
  });
  // EDS compares floating and all-day times with the range in UTC: ask for a day more on
  // each side, and let the reader keep what overlaps the range in local time.
  const std::string query = "(occur-in-time-range? (make-time \"" +
                            utcText(start - secondsPerDay) + "\") (make-time \"" +
                            utcText(end + secondsPerDay) + "\"))";
  const std::vector<ECalClient*> clients = connectAll(sources);
  std::vector<std::string> items;
  bool anyRead = sources.empty();
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (clients[i] == nullptr) continue;
    anyRead = true;
    addItemsOfCalendar(clients[i], query, items);
    g_object_unref(clients[i]);
  }
  g_list_free_full(enabled, g_object_unref);
  if (timeFailure) return {std::nullopt, timeFailure};
  if (!anyRead) return {};
  return {std::move(items), std::nullopt};
}

std::optional<std::string> defaultCalendar() {
  if (registry == nullptr) return std::nullopt;
  ESource* source = eds::e_source_registry_ref_default_calendar(registry);
  if (source == nullptr) return std::nullopt;
  std::string uid = eds::e_source_get_uid(source);
  g_object_unref(source);
  return uid;
}

// Adds each VTIMEZONE of the text to the calendar, then creates its VEVENT.
std::optional<std::string> addZonesAndEvent(ECalClient* client, const std::string& icsText) {
  ICalComponent* calendar = i_cal_component_new_from_string(icsText.c_str());
  if (calendar == nullptr) return std::string(savePrefix) + "the event could not be built";
  std::optional<std::string> failure;
  for (ICalComponent* child = i_cal_component_get_first_component(calendar,
                                                                  I_CAL_VTIMEZONE_COMPONENT);
       child != nullptr && !failure;) {
    // An unknown TZID would be taken as UTC: the calendar learns the zone first.
    ICalComponent* definition = i_cal_component_clone(child);
    ICalTimezone* zone = i_cal_timezone_new();
    GError* error = nullptr;
    if (!i_cal_timezone_set_component(zone, definition) ||
        !eds::e_cal_client_add_timezone_sync(client, zone, nullptr, &error))
      failure = savePrefix + takeMessage(error, "its time zone was refused");
    g_object_unref(zone);
    g_object_unref(definition);
    g_object_unref(child);
    child = i_cal_component_get_next_component(calendar, I_CAL_VTIMEZONE_COMPONENT);
  }
  ICalComponent* event = i_cal_component_get_first_component(calendar, I_CAL_VEVENT_COMPONENT);
  if (!failure && event == nullptr) failure = std::string(savePrefix) + "the event is empty";
  if (!failure) {
    ICalComponent* copy = i_cal_component_clone(event);
    gchar* uid = nullptr;
    GError* error = nullptr;
    if (!eds::e_cal_client_create_object_sync(client, copy, E_CAL_OPERATION_FLAG_NONE, &uid, nullptr,
                                         &error))
      failure = savePrefix + takeMessage(error, "the calendar refused it");
    g_free(uid);
    g_object_unref(copy);
  }
  if (event != nullptr) g_object_unref(event);
  g_object_unref(calendar);
  return failure;
}

std::optional<std::string> createEvent(const std::string& calendarUid,
                                       const std::string& icsText) {
  if (registry == nullptr) return std::string(savePrefix) + "the calendar service is not open";
  ESource* source = eds::e_source_registry_ref_source(registry, calendarUid.c_str());
  if (source == nullptr)
    return std::string(savePrefix) + "the calendar " + calendarUid + " does not exist";
  const std::string name = eds::e_source_get_display_name(source);
  ECalClient* client = connectAll({source}).front();
  g_object_unref(source);
  if (client == nullptr)
    return std::string(savePrefix) + "the calendar \"" + name + "\" could not be opened";
  std::optional<std::string> failure;
  if (eds::e_client_is_readonly(reinterpret_cast<EClient*>(client))) {
    failure = std::string(savePrefix) + "the calendar \"" + name + "\" is read-only";
  } else {
    failure = addZonesAndEvent(client, icsText);
  }
  g_object_unref(client);
  return failure;
}

const calendar_eds::Module module{calendar_eds::moduleVersion, openRegistry, itemsBetween,
                                  defaultCalendar, createEvent};

}  // namespace

extern "C" __attribute__((visibility("default"))) const calendar_eds::Module*
calendarAgentEdsModule() {
  return &module;
}
