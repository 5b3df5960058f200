// The calendar store on macOS: EventKit's event store, translated to the agent's records.
#include "store.h"

#import <EventKit/EventKit.h>
#import <Foundation/Foundation.h>

#include <limits>
#include <string>
#include <utility>

#include "query_windows.h"

namespace store {

struct EventStore {
  EKEventStore* handle = nil;
  // The calendar object that defaultCalendarForNewEvents last gave, handed to the new event
  // itself: looking it up again by its identifier could give another calendar, or none.
  EKCalendar* defaultCalendar = nil;
  // Why the last query could not be made: a range longer than the windows can cover.
  std::optional<StoreError> queryRefusal;
  // The store the access question was asked through, replaced once access is granted and
  // kept until the process ends, so that nothing EventKit still does for it loses its store.
  EKEventStore* askedThrough = nil;
};

namespace {

// Lossy only for text that UTF-8 cannot hold (a lone surrogate); NUL characters are kept.
std::string utf8(NSString* text) {
  NSData* data = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (data.length == 0) return {};
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

std::optional<std::string> optionalUtf8(NSString* text) {
  if (text == nil) return std::nullopt;
  return utf8(text);
}

NSString* text(const std::string& bytes) {
  NSString* string = [[NSString alloc] initWithBytes:bytes.data()
                                              length:bytes.size()
                                            encoding:NSUTF8StringEncoding];
  return string != nil ? string : @"";
}

NSDate* date(double secondsSince1970) {
  return [NSDate dateWithTimeIntervalSince1970:secondsSince1970];
}

EKEventStoreRequestAccessCompletionHandler answering(AccessCompletion completion) {
  return ^(BOOL granted, NSError* error) {
    std::optional<StoreError> failure;
    if (error != nil) failure = StoreError{utf8(error.localizedDescription)};
    completion(granted != NO, std::move(failure));
  };
}

EKRecurrenceRule* recurrenceRule(const RecurrenceRule& rule) {
  const auto frequency = static_cast<EKRecurrenceFrequency>(rule.frequency);
  if (rule.frequency == frequencyDaily) {
    return [[EKRecurrenceRule alloc] initRecurrenceWithFrequency:frequency
                                                        interval:rule.interval
                                                             end:nil];
  }
  NSMutableArray<EKRecurrenceDayOfWeek*>* days =
      [NSMutableArray arrayWithCapacity:rule.daysOfTheWeek.size()];
  for (int weekday : rule.daysOfTheWeek) {
    [days addObject:[EKRecurrenceDayOfWeek dayOfWeek:static_cast<EKWeekday>(weekday)]];
  }
  return [[EKRecurrenceRule alloc] initRecurrenceWithFrequency:frequency
                                                      interval:rule.interval
                                                 daysOfTheWeek:days
                                                daysOfTheMonth:nil
                                               monthsOfTheYear:nil
                                                weeksOfTheYear:nil
                                                 daysOfTheYear:nil
                                                  setPositions:nil
                                                           end:nil];
}

// The calendar object for the record's calendar: the store's default calendar as it was
// given, or, for any other identifier, the store's calendar of that identifier.
EKCalendar* calendarFor(EventStore& store, const std::optional<Calendar>& calendar) {
  if (!calendar) return nil;
  EKCalendar* given = store.defaultCalendar;
  if (given != nil && utf8(given.calendarIdentifier) == calendar->identifier) return given;
  return [store.handle calendarWithIdentifier:text(calendar->identifier)];
}

}  // namespace

EventStore* openEventStore() {
  // Lives until the process ends.
  return new EventStore{[[EKEventStore alloc] init], nil, std::nullopt, nil};
}

std::int64_t authorizationStatus() {
  return static_cast<std::int64_t>(
      [EKEventStore authorizationStatusForEntityType:EKEntityTypeEvent]);  // 0
}

void requestFullAccessToEvents(EventStore& store, AccessCompletion completion) {
  if (@available(macOS 14.0, *)) {
    [store.handle requestFullAccessToEventsWithCompletion:answering(std::move(completion))];
  } else {
    // Not reached: full access is asked for on macOS 14 and later only.
    requestAccessToEvents(store, std::move(completion));
  }
}

void requestAccessToEvents(EventStore& store, AccessCompletion completion) {
  [store.handle requestAccessToEntityType:EKEntityTypeEvent
                               completion:answering(std::move(completion))];
}

// A store made before the grant may keep answering as it did without access: no calendars
// and no default calendar. A new one reads the calendars as access now allows.
void refreshAfterGrant(EventStore& store) {
  store.askedThrough = store.handle;
  store.handle = [[EKEventStore alloc] init];
  store.defaultCalendar = nil;
}

// EventKit's store is part of the system: it is always there. Only a range too long to
// search makes a query fail.
std::optional<StoreError> unavailableReason(EventStore& store) { return store.queryRefusal; }

// The system puts the question itself, and keeps the decision in its privacy settings.
StoreStatus storeStatus(EventStore& store) {
  StoreStatus status;
  status.name = "eventkit";
  if (auto reason = unavailableReason(store)) status.unusable = reason->localizedDescription;
  return status;
}

std::optional<std::vector<Event>> eventsMatching(EventStore& store, double start, double end,
                                                 std::size_t enough) {
  // One predicate searches at most four years and says nothing of what it left out, so a
  // longer range is asked for four years at a time.
  auto query = [&store](double from, double to) -> std::optional<std::vector<Event>> {
    // Each window's event objects go when the window has been read.
    @autoreleasepool {
      NSPredicate* predicate = [store.handle predicateForEventsWithStartDate:date(from)
                                                                     endDate:date(to)
                                                                   calendars:nil];  // all
      NSArray<EKEvent*>* matches = [store.handle eventsMatchingPredicate:predicate];
      if (matches == nil) return std::nullopt;
      std::vector<Event> events;
      events.reserve(matches.count);
      for (EKEvent* match in matches) {
        // An event without a start gets none that can be ordered; the import leaves it out.
        NSDate* startDate = match.startDate;
        const double startInstant = startDate != nil ? startDate.timeIntervalSince1970
                                                     : std::numeric_limits<double>::quiet_NaN();
        events.push_back(Event{optionalUtf8(match.eventIdentifier), optionalUtf8(match.title),
                               startInstant, match.allDay != NO});
      }
      return events;
    }
  };
  WindowedEvents found = eventsInWindows(start, end, maxQuerySpanSeconds, maxQueryWindows, enough, query);
  if (found.tooLong) store.queryRefusal = StoreError{std::string(tooLongRangeMessage)};
  return std::move(found.events);
}

std::optional<Calendar> defaultCalendarForNewEvents(EventStore& store) {
  EKCalendar* calendar = store.handle.defaultCalendarForNewEvents;
  store.defaultCalendar = calendar;
  if (calendar == nil) return std::nullopt;
  return Calendar{utf8(calendar.calendarIdentifier)};
}

NewEvent newEvent(EventStore&) {
  // The event object itself is made when it is saved, so every property that the record does
  // not carry keeps the store's default.
  return NewEvent{};
}

std::optional<StoreError> saveEvent(EventStore& store, const NewEvent& event, int span) {
  // EventKit answers most refusals with an error, a few with an exception; both are the
  // store's refusal, never an end of the agent without its response.
  @try {
    EKEvent* saved = [EKEvent eventWithEventStore:store.handle];
    [saved setTitle:text(event.title)];
    [saved setStartDate:date(event.startDate)];
    // The end is counted from the start that the event holds, which the store may have
    // adjusted, so that the event keeps the record's length.
    NSDate* start = saved.startDate;
    [saved setEndDate:[start dateByAddingTimeInterval:event.endDate - event.startDate]];
    [saved setCalendar:calendarFor(store, event.calendar)];
    NSArray<EKRecurrenceRule*>* rules = nil;
    if (event.recurrenceRule) rules = @[ recurrenceRule(*event.recurrenceRule) ];
    [saved setRecurrenceRules:rules];
    NSError* error = nil;
    if ([store.handle saveEvent:saved span:static_cast<EKSpan>(span) error:&error]) {
      return std::nullopt;  // span 1: this and future events, committed at once
    }
    if (error == nil) return StoreError{"The calendar store did not save the event."};
    return StoreError{utf8(error.localizedDescription)};
  } @catch (NSException* exception) {
    return StoreError{utf8(exception.reason != nil ? exception.reason : exception.name)};
  }
}

}  // namespace store
