// A second Akonadi client for the Akonadi store's tests, as a KDE application would be.
//   akonadi_client calendar <file.ics> <name> [read-only]
//                                              makes an iCal-file calendar, synchronizes it,
//                                              prints its collection's identifier
//   akonadi_client events                      prints every event of every calendar as
//                                              iCalendar, one VCALENDAR per item
//   akonadi_client switch-off <collection>     keeps the calendar out of displays
//   akonadi_client resources                   prints the number of resources
// Each wait ends with its job; every job has a limit, after which the client fails.
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QTimer>

#include <Akonadi/AgentInstanceCreateJob>
#include <Akonadi/AgentManager>
#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/CollectionModifyJob>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <Akonadi/ResourceSynchronizationJob>
#include <Akonadi/ServerManager>
#include <KCalendarCore/ICalFormat>
#include <KCalendarCore/Incidence>

namespace Akonadi::Internal {
enum ClientType { User = 0, Agent, Resource };
void setClientType(ClientType type);
}  // namespace Akonadi::Internal

namespace {

constexpr int jobLimitMs = 60000;

[[noreturn]] void fail(const QString& why) {
  std::fprintf(stderr, "akonadi_client: %s\n", why.toUtf8().constData());
  std::exit(1);
}

// Runs the job to its end; the caller owns it.
template <typename Job>
std::unique_ptr<Job> run(Job* started) {
  std::unique_ptr<Job> job(started);
  job->setAutoDelete(false);
  QEventLoop loop;
  QObject::connect(job.get(), &KJob::result, &loop, &QEventLoop::quit);
  QTimer::singleShot(jobLimitMs, &loop, [] { fail(QStringLiteral("a job did not end in time")); });
  job->start();
  loop.exec();
  if (job->error() != 0) fail(job->errorString());
  return job;
}

Akonadi::Collection::List eventCalendars() {
  auto* fetch = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                                Akonadi::CollectionFetchJob::Recursive);
  fetch->fetchScope().setContentMimeTypes(
      {QStringLiteral("application/x-vnd.akonadi.calendar.event")});
  const auto job = run(fetch);
  Akonadi::Collection::List found;
  for (const auto& c : job->collections())
    if (c.contentMimeTypes().contains(QStringLiteral("application/x-vnd.akonadi.calendar.event")))
      found.push_back(c);
  return found;
}

Akonadi::Collection collection(const char* id) {
  for (const auto& c : eventCalendars())
    if (c.id() == QByteArray(id).toLongLong()) return c;
  fail(QStringLiteral("no calendar %1").arg(QLatin1String(id)));
}

int makeCalendar(const QString& file, const QString& name, bool readOnly) {
  auto create = run(new Akonadi::AgentInstanceCreateJob(QStringLiteral("akonadi_ical_resource")));
  Akonadi::AgentInstance instance = create->instance();
  QString service = QStringLiteral("org.freedesktop.Akonadi.Resource.") + instance.identifier();
  if (Akonadi::ServerManager::hasInstanceIdentifier())
    service += QLatin1Char('.') + Akonadi::ServerManager::instanceIdentifier();
  QDBusInterface settings(service, QStringLiteral("/Settings"),
                          QStringLiteral("org.kde.Akonadi.ICal.Settings"));
  for (const auto& [method, argument] :
       {std::pair{"setPath", file}, std::pair{"setDisplayName", name}}) {
    const QDBusMessage reply = settings.call(QLatin1String(method), argument);
    if (reply.type() == QDBusMessage::ErrorMessage) fail(reply.errorMessage());
  }
  if (readOnly) settings.call(QStringLiteral("setReadOnly"), true);
  settings.call(QStringLiteral("save"));
  instance.reconfigure();
  run(new Akonadi::ResourceSynchronizationJob(instance));
  for (const auto& c : eventCalendars()) {
    if (c.resource() != instance.identifier()) continue;
    // The items are there once a fetch lists them.
    run(new Akonadi::ItemFetchJob(c));
    std::printf("%lld\n", static_cast<long long>(c.id()));
    return 0;
  }
  fail(QStringLiteral("the resource made no calendar"));
}

int printEvents() {
  KCalendarCore::ICalFormat format;
  for (const auto& c : eventCalendars()) {
    auto job = run([&] {
      auto* fetch = new Akonadi::ItemFetchJob(c);
      fetch->fetchScope().fetchFullPayload(true);
      return fetch;
    }());
    for (const auto& item : job->items()) {
      if (!item.hasPayload<KCalendarCore::Incidence::Ptr>()) continue;
      std::printf(
          "%s",
          format.toICalString(item.payload<KCalendarCore::Incidence::Ptr>()).toUtf8().constData());
    }
  }
  return 0;
}

int switchOff(const char* id) {
  Akonadi::Collection c = collection(id);
  c.setEnabled(false);
  c.setLocalListPreference(Akonadi::Collection::ListDisplay, Akonadi::Collection::ListDisabled);
  run(new Akonadi::CollectionModifyJob(c));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Not a user's client: Akonadi's first-run setup would add its default calendars.
  Akonadi::Internal::setClientType(Akonadi::Internal::Agent);
  QCoreApplication application(argc, argv);
  const QString command = argc > 1 ? QString::fromUtf8(argv[1]) : QString();
  if (command == QLatin1String("calendar") && (argc == 4 || argc == 5))
    return makeCalendar(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), argc == 5);
  if (command == QLatin1String("events")) return printEvents();
  if (command == QLatin1String("switch-off") && argc == 3) return switchOff(argv[2]);
  if (command == QLatin1String("resources")) {
    std::printf("%d\n", static_cast<int>(Akonadi::AgentManager::self()->instances().size()));
    return 0;
  }
  std::fprintf(stderr,
               "usage: akonadi_client calendar <file> <name> [read-only] | events | "
               "switch-off <id> | resources\n");
  return 2;
}
