// A date-range query split into consecutive windows, for a store that searches a limited
// range per query: EventKit searches at most four years and silently leaves out the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "store.h"

namespace store {

// 1460 days: never longer than four calendar years, leap days or not.
inline constexpr double maxQuerySpanSeconds = 1460.0 * 86400.0;
// Most windows one range is split into (4,000 years); a longer range is refused rather than
// searched for hours or cut short.
inline constexpr std::size_t maxQueryWindows = 1000;
inline constexpr std::string_view tooLongRangeMessage =
    "The import window is longer than the calendar store can search.";

// The events of all calendars that overlap [start, end), or nothing; one store query.
using RangeQuery = std::function<std::optional<std::vector<Event>>(double start, double end)>;

struct WindowedEvents {
  // Nothing when every window's query gave nothing.
  std::optional<std::vector<Event>> events;
  // The range needs more than the most windows; no query was made.
  bool tooLong = false;
};

// Asks `query` for [start, end) in consecutive windows of at most `maxSpan` seconds, the
// last one ending at `end`, and merges the answers in window order, each window's in the
// store's order. An event that overlaps several windows is taken from the first of them
// only: a later window keeps just the events that start in it, and every window but the
// last drops those that start at or after its end, which the next window gives (the store
// may take a window's end as part of it). Once `enough` events are kept, no later window is
// asked: its events all start after every event kept so far. An empty range is one query.
WindowedEvents eventsInWindows(double start, double end, double maxSpan, std::size_t maxWindows,
                               std::size_t enough, const RangeQuery& query);

}  // namespace store
