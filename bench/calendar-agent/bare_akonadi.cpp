// The least a client of Akonadi does to list the coming days' events: fetch every event
// calendar with its items' full payloads and expand the window with KCalendarCore's own
// iterator. compare-stores times the agent on Akonadi against this.
// Usage: calendar-agent-bare-akonadi <days>; prints the number of occurrences.
#include <cstdio>
#include <cstdlib>

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QTimeZone>

#include <Akonadi/CollectionFetchJob>
#include <Akonadi/CollectionFetchScope>
#include <Akonadi/ItemFetchJob>
#include <Akonadi/ItemFetchScope>
#include <KCalendarCore/Event>
#include <KCalendarCore/MemoryCalendar>
#include <KCalendarCore/OccurrenceIterator>

namespace Akonadi::Internal {
enum ClientType { User = 0, Agent, Resource };
void setClientType(ClientType type);
}  // namespace Akonadi::Internal

int main(int argc, char** argv) {
  Akonadi::Internal::setClientType(Akonadi::Internal::Agent);
  QCoreApplication application(argc, argv);
  const int days = argc > 1 ? std::atoi(argv[1]) : 14;
  const QString mime = QStringLiteral("application/x-vnd.akonadi.calendar.event");
  auto* collections = new Akonadi::CollectionFetchJob(Akonadi::Collection::root(),
                                                      Akonadi::CollectionFetchJob::Recursive);
  collections->fetchScope().setContentMimeTypes({mime});
  if (!collections->exec()) return 1;
  const QDateTime start = QDateTime::currentDateTime();
  const QDateTime end = start.addDays(days);
  long count = 0;
  for (const auto& c : collections->collections()) {
    if (!c.contentMimeTypes().contains(mime)) continue;
    auto* items = new Akonadi::ItemFetchJob(c);
    items->fetchScope().fetchFullPayload(true);
    if (!items->exec()) return 1;
    KCalendarCore::MemoryCalendar calendar(QTimeZone::systemTimeZone());
    for (const auto& item : items->items())
      if (item.hasPayload<KCalendarCore::Event::Ptr>())
        calendar.addEvent(item.payload<KCalendarCore::Event::Ptr>());
    for (KCalendarCore::OccurrenceIterator it(calendar, start, end); it.hasNext();) {
      it.next();
      ++count;
    }
  }
  std::printf("%ld\n", count);
  return 0;
}
