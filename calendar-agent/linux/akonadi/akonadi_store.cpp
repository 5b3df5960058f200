// The module that reaches Akonadi through KDE PIM's job API, built once per KDE Frameworks
// major release (akonadi_module.h). Qt's event loop runs only inside the module's calls, on
// the agent's main thread, and every wait for the server ends at a deadline. The process
// starts nothing of its own: when the server has to be started, the session bus starts it,
// as it would for any other KDE application.
#include <algorithm>
#include <clocale>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimeZone>
#include <QTimer>

#include <Akonadi/Collection>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/Item>
#include <Akonadi/ItemCreateJob>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <Akonadi/ServerManager>
#include <Akonadi/Session>
#include <KCalendarCore/Event>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/MemoryCalendar>
#include <KConfig>
#include <KConfigGroup>

#include "akonadi_module.h"

// Akonadi's own first-run setup creates default calendars and address books from inside any
// client of the user type, again whenever a client ends before the setup has finished. The
// agent says it is an agent, which also keeps the server state from asking the agent manager
// over the bus without a deadline. Exported by the library; its header is not installed.
namespace Akonadi::Internal {
enum ClientType { User = 0, Agent, Resource };
void setClientType(ClientType type);
}  // namespace Akonadi::Internal

namespace {

using calendar_akonadi::Sink;

constexpr const char* eventMimeType = "application/x-vnd.akonadi.calendar.event";
constexpr const char* savePrefix = "Could not save the event: ";
// However long the calendars take to come, a whole answer comes within seconds.
constexpr int readingLimitMs = 10000;
constexpr int saveLimitMs = 10000;

QCoreApplication* application = nullptr;
Akonadi::Session* session = nullptr;
Akonadi::Collection::List calendars;  // the event calendars, by identifier

void tell(const Sink* sink, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  sink->text(sink->context, bytes.constData());
}

// The agent's standard error is the host's: Qt's and KDE PIM's log lines stay out of it.
void dropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// Qt's application object sets the C library's locale from the environment; the agent keeps
// its own, which its number formatting relies on.
void ensureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  qInstallMessageHandler(dropMessage);
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  static int argc = 1;
  static char name[] = "calendar-agent";
  static char* argv[] = {name, nullptr};
  Akonadi::Internal::setClientType(Akonadi::Internal::Agent);
  application = new QCoreApplication(argc, argv);
  std::setlocale(LC_ALL, locale.c_str());
}

// Runs Qt's event loop until `done` holds or the deadline passes; false at the deadline.
template <typename Done>
bool runUntil(QDeadlineTimer deadline, Done done) {
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  while (!done()) {
    const qint64 left = deadline.remainingTime();
    if (left == 0) return false;
    timer.start(static_cast<int>(std::min<qint64>(left, std::numeric_limits<int>::max())));
    loop.processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Waits for every job's result; false at the deadline, when the jobs left are killed.
bool waitForJobs(const std::vector<KJob*>& jobs, QDeadlineTimer deadline) {
  std::size_t left = jobs.size();
  std::vector<QMetaObject::Connection> connections;
  std::vector<bool> finished(jobs.size(), false);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    jobs[i]->setAutoDelete(false);
    connections.push_back(QObject::connect(jobs[i], &KJob::result, [&, i] {
      if (!finished[i]) --left;
      finished[i] = true;
    }));
  }
  const bool all = runUntil(deadline, [&] { return left == 0; });
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    QObject::disconnect(connections[i]);
    if (!finished[i]) jobs[i]->kill(KJob::Quietly);
  }
  return all;
}

QString controlName() {
  return Akonadi::ServerManager::serviceName(Akonadi::ServerManager::Control);
}

// Waits for the server to run, asking the bus to start it first when allowed.
std::optional<QString> serverRunning(QDeadlineTimer deadline, bool mayStart) {
  using Akonadi::ServerManager;
  ServerManager* manager = ServerManager::self();
  if (ServerManager::state() == ServerManager::NotRunning) {
    if (!mayStart) return QStringLiteral("the Akonadi server is not running");
    // Started by the bus from Akonadi's service file: the server is the session's, not the
    // agent's child, and stays for the desktop's other clients.
    QDBusMessage start = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
    start << controlName() << 0u;
    QDBusConnection::sessionBus().asyncCall(start);
  }
  bool changed = true;
  const QMetaObject::Connection watch =
      QObject::connect(manager, &ServerManager::stateChanged, [&] { changed = true; });
  ServerManager::State state = ServerManager::state();
  const bool came = runUntil(deadline, [&] {
    if (changed) state = ServerManager::state();
    changed = false;
    return state == ServerManager::Running || state == ServerManager::Broken;
  });
  QObject::disconnect(watch);
  if (!came) return QStringLiteral("the Akonadi server did not answer in time");
  if (state == ServerManager::Broken)
    return QStringLiteral("the Akonadi server is not working (%1)")
        .arg(ServerManager::brokenReason());
  return std::nullopt;
}

bool isEventCalendar(const Akonadi::Collection& c) {
  // A virtual collection (a search, or a view of other calendars) holds items listed elsewhere.
  return c.contentMimeTypes().contains(QLatin1String(eventMimeType)) && !c.isVirtual();
}

// Akonadi's own record of a calendar switched off: disabled, or kept out of displays.
bool isEnabled(const Akonadi::Collection& c) {
  return c.shouldList(Akonadi::Collection::ListDisplay);
}

std::optional<QString> fetchCalendars(QDeadlineTimer deadline) {
  auto* job = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                              Akonadi::CollectionFetchJob::Recursive, session);
  job->fetchScope().setContentMimeTypes({QLatin1String(eventMimeType)});
  job->fetchScope().setListFilter(Akonadi::CollectionFetchScope::NoFilter);
  if (!waitForJobs({job}, deadline)) {
    job->deleteLater();
    return QStringLiteral("the Akonadi server did not answer in time");
  }
  std::optional<QString> failure;
  if (job->error() != 0) {
    failure = QStringLiteral("the Akonadi server did not list its calendars (%1)")
                  .arg(job->errorString());
  } else {
    calendars.clear();
    for (const Akonadi::Collection& c : job->collections())
      if (isEventCalendar(c)) calendars.push_back(c);
    std::sort(calendars.begin(), calendars.end(),
              [](const auto& a, const auto& b) { return a.id() < b.id(); });
  }
  job->deleteLater();
  return failure;
}

int open(int limitMs, int mayStart, const Sink* sink) {
  ensureApplication();
  const QDeadlineTimer deadline(std::max(1, limitMs));
  if (auto failure = serverRunning(deadline, mayStart != 0)) {
    tell(sink, *failure);
    return 1;
  }
  if (session == nullptr) session = new Akonadi::Session("calendar-agent", application);
  // The server answers a listing of its calendars, or it is not there for the agent.
  if (auto failure = fetchCalendars(deadline)) {
    tell(sink, *failure);
    return 1;
  }
  return 0;
}

// --- import

constexpr qint64 msPerDay = 86400000;

struct Span {
  qint64 start;  // ms since the epoch
  qint64 end;
};

// startOfDay, in both Qt 5 and 6 (Qt 6 deprecates building a QDateTime from a TimeSpec), and
// the first moment of the day where a zone change skips midnight.
qint64 localMidnight(QDate day) { return day.startOfDay().toMSecsSinceEpoch(); }

// An all-day event's days start at local midnight; its end date is the last day it covers.
Span spanAt(const KCalendarCore::Event& event, const QDateTime& start) {
  if (event.allDay()) {
    const QDate first = start.date();
    const qint64 days = std::max<qint64>(0, event.dtStart().date().daysTo(event.dtEnd().date()));
    return {localMidnight(first), localMidnight(first.addDays(days + 1))};
  }
  const qint64 length =
      event.hasEndDate() ? std::max<qint64>(0, event.dtStart().msecsTo(event.dtEnd())) : 0;
  const qint64 s = start.toMSecsSinceEpoch();
  return {s, s + length};
}

bool overlaps(Span span, qint64 windowStart, qint64 windowEnd) {
  if (span.end > span.start) return span.start < windowEnd && span.end > windowStart;
  return span.start >= windowStart && span.start < windowEnd;  // an instant event
}

struct Expansion {
  qint64 windowStart;
  qint64 windowEnd;
  int maxPerEvent;
  const Sink* sink;

  void report(const KCalendarCore::Event& event, Span span) const {
    const QByteArray uid = event.uid().toUtf8();
    const QByteArray title = event.summary().toUtf8();
    sink->occurrence(sink->context, uid.constData(),
                     event.summary().isEmpty() ? nullptr : title.constData(),
                     static_cast<double>(span.start) / 1000.0, event.allDay() ? 1 : 0);
  }

  // Lists the event where it overlaps the window; false once it was not listed.
  bool listIfOverlapping(const KCalendarCore::Event& event, const QDateTime& start) const {
    const Span span = spanAt(event, start);
    if (!overlaps(span, windowStart, windowEnd)) return false;
    report(event, span);
    return true;
  }

  // A repeating event's occurrences, its moved or changed ones in their place. The rule is
  // stepped one occurrence at a time from the latest start that can reach into the window,
  // so that a rule of many occurrences costs no more than the window holds.
  void expandRepeating(const KCalendarCore::MemoryCalendar& calendar,
                       const KCalendarCore::Event::Ptr& master) const {
    std::map<qint64, KCalendarCore::Incidence::Ptr> exceptions;
    for (const auto& e : calendar.instances(master))
      exceptions.emplace(e->recurrenceId().toMSecsSinceEpoch(), e);
    int listed = 0;
    for (const auto& [at, exception] : exceptions) {
      auto moved = exception.staticCast<KCalendarCore::Event>();
      if (listed < maxPerEvent && moved->status() != KCalendarCore::Incidence::StatusCanceled &&
          listIfOverlapping(*moved, moved->dtStart()))
        ++listed;
    }
    const Span first = spanAt(*master, master->dtStart());
    const qint64 reach = first.end - first.start;
    KCalendarCore::Recurrence* rule = master->recurrence();
    // One step before the earliest start whose occurrence can still overlap the window.
    QDateTime previous = QDateTime::fromMSecsSinceEpoch(windowStart - reach - msPerDay - 1,
                                                        master->dtStart().timeZone());
    if (master->allDay())
      previous = QDateTime(previous.date(), QTime(0, 0), master->dtStart().timeZone());
    while (listed < maxPerEvent) {
      const QDateTime next = rule->getNextDateTime(previous);
      if (!next.isValid() || next <= previous) break;
      previous = next;
      if (spanAt(*master, next).start >= windowEnd) break;
      if (exceptions.count(next.toMSecsSinceEpoch())) continue;
      if (listIfOverlapping(*master, next)) ++listed;
    }
  }

  // An event without a rule, whose one occurrence a changed or moved one may stand in for.
  void expandSingle(const KCalendarCore::MemoryCalendar& calendar,
                    const KCalendarCore::Event::Ptr& master) const {
    bool replaced = false;
    for (const auto& e : calendar.instances(master)) {
      auto changed = e.staticCast<KCalendarCore::Event>();
      replaced = replaced || changed->recurrenceId() == master->dtStart();
      if (changed->status() != KCalendarCore::Incidence::StatusCanceled)
        listIfOverlapping(*changed, changed->dtStart());
    }
    if (!replaced) listIfOverlapping(*master, master->dtStart());
  }

  void expandCalendar(const KCalendarCore::MemoryCalendar& calendar) const {
    for (const KCalendarCore::Event::Ptr& event : calendar.rawEvents()) {
      if (event->hasRecurrenceId()) {
        // An occurrence is listed with its event; one without its event is listed alone.
        if (!calendar.event(event->uid()) &&
            event->status() != KCalendarCore::Incidence::StatusCanceled)
          listIfOverlapping(*event, event->dtStart());
        continue;
      }
      if (event->recurs()) {
        expandRepeating(calendar, event);
      } else {
        expandSingle(calendar, event);
      }
    }
  }
};

int occurrencesBetween(double start, double end, int maxPerEvent, const Sink* sink) {
  if (session == nullptr) {
    tell(sink, QStringLiteral("the Akonadi server is not open"));
    return 1;
  }
  const QDeadlineTimer deadline(readingLimitMs);
  std::vector<Akonadi::Collection> enabled;
  std::copy_if(calendars.begin(), calendars.end(), std::back_inserter(enabled), isEnabled);
  std::vector<Akonadi::ItemFetchJob*> jobs;
  for (const Akonadi::Collection& c : enabled) {
    auto* job = new Akonadi::ItemFetchJob(c, session);
    job->fetchScope().fetchFullPayload(true);
    job->fetchScope().setAncestorRetrieval(Akonadi::ItemFetchScope::None);
    jobs.push_back(job);
  }
  const bool answered = waitForJobs(std::vector<KJob*>(jobs.begin(), jobs.end()), deadline);
  int failure = 0;
  if (!answered) {
    tell(sink, QStringLiteral("the Akonadi server did not send the calendars' events in time"));
    failure = 1;
  }
  const bool anyRead = jobs.empty() || std::any_of(jobs.begin(), jobs.end(),
                                                   [](auto* j) { return j->error() == 0; });
  if (!failure && !anyRead) {
    tell(sink, QStringLiteral("none of its calendars could be read"));
    failure = 1;
  }
  const Expansion expansion{static_cast<qint64>(std::floor(start * 1000.0)),
                            static_cast<qint64>(std::ceil(end * 1000.0)), maxPerEvent, sink};
  for (auto* job : jobs) {
    // A calendar that cannot be read is skipped, like an unreadable file.
    if (!failure && job->error() == 0) {
      KCalendarCore::MemoryCalendar calendar(QTimeZone::systemTimeZone());
      for (const Akonadi::Item& item : job->items()) {
        if (!item.hasPayload<KCalendarCore::Incidence::Ptr>()) continue;
        const auto incidence = item.payload<KCalendarCore::Incidence::Ptr>();
        if (incidence && incidence->type() == KCalendarCore::IncidenceBase::TypeEvent)
          calendar.addEvent(incidence.staticCast<KCalendarCore::Event>());
      }
      expansion.expandCalendar(calendar);
    }
    job->deleteLater();
  }
  return failure;
}

// --- export

bool isWritable(const Akonadi::Collection& c) {
  return (c.rights() & Akonadi::Collection::CanCreateItem) != 0;
}

// KOrganizer's choice of default calendar, in its own settings.
Akonadi::Collection::Id organizerDefault() {
  const KConfig config(QStringLiteral("korganizerrc"), KConfig::NoGlobals);
  return config.group(QStringLiteral("General"))
      .readEntry("Default Calendar", Akonadi::Collection::Id{-1});
}

int defaultCalendar(const Sink* sink) {
  if (session == nullptr) {
    tell(sink, QStringLiteral("%1the Akonadi server is not open").arg(QLatin1String(savePrefix)));
    return 0;
  }
  const Akonadi::Collection::Id chosen = organizerDefault();
  const auto it = std::find_if(calendars.begin(), calendars.end(),
                               [&](const auto& c) { return c.id() == chosen && isWritable(c); });
  const auto any = std::find_if(calendars.begin(), calendars.end(), isWritable);
  const auto found = it != calendars.end() ? it : any;
  if (found == calendars.end()) {
    tell(sink, QStringLiteral("%1Akonadi has no calendar that new events can be saved in")
                   .arg(QLatin1String(savePrefix)));
    return 0;
  }
  tell(sink, QString::number(found->id()));
  return 1;
}

int createEvent(const char* calendarId, const char* icsText, const Sink* sink) {
  const auto failed = [&](const QString& why) {
    tell(sink, QLatin1String(savePrefix) + why);
    return 1;
  };
  if (session == nullptr) return failed(QStringLiteral("the Akonadi server is not open"));
  bool numeric = false;
  const Akonadi::Collection::Id id = QByteArray(calendarId).toLongLong(&numeric);
  const auto it = std::find_if(calendars.begin(), calendars.end(),
                               [&](const auto& c) { return numeric && c.id() == id; });
  if (it == calendars.end())
    return failed(QStringLiteral("the calendar %1 does not exist").arg(QLatin1String(calendarId)));
  if (!isWritable(*it))
    return failed(QStringLiteral("the calendar \"%1\" is read-only").arg(it->displayName()));
  auto parsed = KCalendarCore::MemoryCalendar::Ptr::create(QTimeZone::systemTimeZone());
  KCalendarCore::ICalFormat format;
  const auto events = format.fromString(parsed, QString::fromUtf8(icsText))
                          ? parsed->rawEvents()
                          : KCalendarCore::Event::List();
  if (events.isEmpty()) return failed(QStringLiteral("the event could not be built"));
  Akonadi::Item item;
  item.setMimeType(QLatin1String(eventMimeType));
  item.setPayload<KCalendarCore::Incidence::Ptr>(events.front());
  auto* job = new Akonadi::ItemCreateJob(item, *it, session);
  const bool answered = waitForJobs({job}, QDeadlineTimer(saveLimitMs));
  int result = 0;
  if (!answered) {
    result = failed(QStringLiteral("the Akonadi server did not answer in time"));
  } else if (job->error() != 0) {
    result = failed(QStringLiteral("the calendar \"%1\" refused it (%2)")
                        .arg(it->displayName(), job->errorString()));
  }
  job->deleteLater();
  return result;
}

const calendar_akonadi::Module module{calendar_akonadi::moduleVersion, open, occurrencesBetween,
                                      defaultCalendar, createEvent};

}  // namespace

extern "C" __attribute__((visibility("default"))) const calendar_akonadi::Module*
calendarAgentAkonadiModule() {
  return &module;
}
