// Test-only control of the in-memory backend: every answer that platform.h and store.h give
// comes from `fake::state()`, and every call leaves a trace there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform.h"
#include "store.h"

namespace fake {

// Thrown by platform::endProcess so that a test regains control where the process would end.
struct ProcessEnded {
  int status;
};

// How the user (or the system) answers an access request, and when.
struct AccessAnswer {
  double afterSeconds = 0;  // on the monotonic clock, from the request
  bool granted = false;
  std::optional<store::StoreError> error;
  // The authorization status from the moment of the answer on, when it changes.
  std::optional<std::int64_t> statusAfterwards;
};

struct AccessRequest {
  bool fullAccess = false;  // requestFullAccessToEvents rather than requestAccessToEvents
  double atSeconds = 0;
};

struct Query {
  double start = 0;
  double end = 0;
};

struct State {
  // Every platform and store call, by function name, in order; "accessCompletion" and
  // "accessCompletionReturned" bracket the access completion, which runs off the main queue.
  std::vector<std::string> calls;

  // Clocks: the monotonic clock starts at 0 and moves only when the main loop waits for a
  // deadline; the wall clock moves with it.
  double monotonicSeconds = 0;
  double wallClockAtStart = 1767225600.0;  // 2026-01-01T00:00:00Z
  // Calendar-day addition; by default whole days of 86400 seconds.
  std::function<std::optional<double>(double, std::int64_t)> addCalendarDays;
  std::vector<std::pair<double, std::int64_t>> calendarDayAdditions;
  // Handed out in order by randomUuid; once used up, numbered UUIDs follow.
  std::deque<std::string> uuids;
  int uuidsIssued = 0;
  int systemVersion[3] = {14, 0, 0};

  // Streams and files.
  std::string standardInput;
  int standardInputReads = 0;
  std::vector<std::string> standardOutputWrites;
  std::map<std::string, std::string> files;
  std::set<std::string> unwritablePaths;
  std::vector<std::string> fileReads;
  std::vector<std::pair<std::string, std::string>> fileWrites;

  // The main queue.
  std::deque<platform::Task> queue;
  // Delayed tasks and access completions still to come, each at its monotonic deadline.
  struct Timer {
    double deadline;
    int sequence;
    bool isAccessAnswer;
    std::function<void()> fire;
  };
  std::vector<Timer> timers;
  int timersSet = 0;
  std::vector<double> delaysPosted;
  int mainLoopRuns = 0;

  // Each call of endWhenHostGone, with whether it watches standard output.
  std::vector<bool> hostWatches;

  // The process end.
  std::optional<int> exitStatus;
  int callsAfterEnd = 0;

  // The store.
  int storesOpened = 0;
  std::int64_t authorizationStatus = store::statusNotDetermined;
  int statusQueries = 0;
  std::optional<AccessAnswer> accessAnswer;  // nothing: the completion never comes
  std::vector<AccessRequest> accessRequests;
  std::optional<std::vector<store::Event>> events = std::vector<store::Event>{};
  // When set, answers each query in place of `events`.
  std::function<std::optional<std::vector<store::Event>>(double start, double end)> answerQuery;
  // When set, eventsMatching splits its range into windows of at most this many seconds as
  // the macOS store does, one query (and one entry of `queries`) each.
  std::optional<double> queryWindowSeconds;
  std::vector<Query> queries;
  store::NewEvent newEventTemplate;
  std::optional<store::Calendar> defaultCalendar = store::Calendar{"personal"};
  std::optional<store::StoreError> saveError;
  // Why the store cannot be used at all; nothing: it can.
  std::optional<store::StoreError> unavailable;
  // What storeStatus reports besides the unavailable reason.
  store::StoreStatus storeStatus{"fake", std::nullopt, std::nullopt, std::nullopt};
  std::vector<store::NewEvent> savedEvents;
  std::vector<int> saveSpans;
};

State& state();
// Back to a fresh process: every scripted answer and every trace cleared.
void reset();

// Whether the named call was made.
bool called(const std::string& name);
// How many calls of that name were made.
int callCount(const std::string& name);
// Whether an access completion is still to come (it would arrive after the process ended).
bool accessAnswerPending();

}  // namespace fake
