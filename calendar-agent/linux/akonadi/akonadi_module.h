// The store on Akonadi (KDE's calendars), as a module that the agent loads at run time: the
// program itself names none of Qt's or KDE PIM's libraries. One module per KDE Frameworks
// major release, built from the same source. The module reads the calendars and expands
// their occurrences with KCalendarCore, and saves a new event that the agent writes as
// iCalendar text. Everything crosses this boundary as plain C values: the module runs on the
// system's libstdc++, the program on its own.
#pragma once

namespace calendar_akonadi {

// The modules' files, in the program's own directory, in the order the agent tries them:
// the first whose libraries are present is used.
inline constexpr const char* moduleFileNames[] = {"calendar-agent-akonadi6.so",
                                                  "calendar-agent-akonadi5.so"};
// The one symbol a module exports: `const Module* calendarAgentAkonadiModule()`.
inline constexpr const char* entryPointName = "calendarAgentAkonadiModule";
// Changes whenever `Module` or `Sink` changes, so that a stale module is never called.
inline constexpr int moduleVersion = 1;

// Where a call puts what it gives.
struct Sink {
  void* context = nullptr;
  // One occurrence: the event's UID, its title (nullptr when it has none), its start in
  // seconds since the epoch and whether it lasts whole days.
  void (*occurrence)(void* context, const char* uid, const char* title, double start,
                     int isAllDay) = nullptr;
  // A text: the failure's sentence, or the answer of defaultCalendar.
  void (*text)(void* context, const char* text) = nullptr;
};

struct Module {
  int version = moduleVersion;
  // Connects to the Akonadi server within `limitMs`. When `mayStart` is nonzero and the
  // server is not running, asks the session bus to start it. 0 when connected; otherwise
  // the reason goes to `sink.text`.
  int (*open)(int limitMs, int mayStart, const Sink* sink) = nullptr;
  // Every occurrence in the enabled event calendars that overlaps [start, end) (seconds
  // since the epoch), with at most `maxPerEvent` occurrences of one event. 0 when read;
  // otherwise the reason goes to `sink.text`.
  int (*occurrencesBetween)(double start, double end, int maxPerEvent, const Sink* sink) = nullptr;
  // The calendar that new events go to: KOrganizer's default when it is a writable event
  // calendar, else the first writable event calendar. 1 with its identifier in `sink.text`;
  // 0 with the reason in `sink.text` when there is none.
  int (*defaultCalendar)(const Sink* sink) = nullptr;
  // Saves the one event of the iCalendar text in the calendar. 0 when saved; otherwise the
  // sentence goes to `sink.text`.
  int (*createEvent)(const char* calendar, const char* icsText, const Sink* sink) = nullptr;
};

using EntryPoint = const Module* (*)();

}  // namespace calendar_akonadi
