#include "query_windows.h"

#include <cmath>
#include <utility>

namespace store {

WindowedEvents eventsInWindows(double start, double end, double maxSpan, std::size_t maxWindows,
                               std::size_t enough, const RangeQuery& query) {
  if (!(end > start) || !(maxSpan > 0)) return {query(start, end), false};
  const double windows = std::ceil((end - start) / maxSpan);
  if (!(windows <= static_cast<double>(maxWindows))) return {std::nullopt, true};
  const auto count = static_cast<std::size_t>(windows);

  WindowedEvents merged;
  for (std::size_t i = 0; i < count; ++i) {
    // Each boundary from the start itself, so that no rounding gathers along the way.
    const double from = start + static_cast<double>(i) * maxSpan;
    const bool last = i + 1 == count;
    const double to = last ? end : start + static_cast<double>(i + 1) * maxSpan;
    std::optional<std::vector<Event>> found = query(from, to);
    if (!found) continue;
    if (!merged.events) merged.events.emplace();
    for (Event& event : *found) {
      // One that starts before this window overlaps the one before as well, which gave it.
      if (i > 0 && !(event.startDate >= from)) continue;
      // One that starts on this window's end belongs to the next window.
      if (!last && !(event.startDate < to)) continue;
      merged.events->push_back(std::move(event));
    }
    if (merged.events->size() >= enough) break;
  }
  return merged;
}

}  // namespace store
