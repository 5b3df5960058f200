// The occurrences of every item of a vdir that overlap a window, in the store's order
// (calendar directory name, file name, occurrence time), through the item cache when it
// is on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ics_item.h"

namespace calendar_linux {

struct CacheUse {
  std::optional<std::string> path;  // nothing: no cache
  // Only files whose times are all before this instant (nanoseconds since the epoch) are
  // kept: a file written again within the same tick of the file system's clock would keep
  // its stamp.
  std::int64_t settledBeforeNs = 0;
};

// The cache as the agent uses it: $XDG_CACHE_HOME/calendar-agent, unless
// CALENDAR_AGENT_CACHE=off, for files last changed over a second ago.
CacheUse defaultCacheUse(const std::string& root);

std::vector<Occurrence> vdirOccurrences(const std::string& root, double windowStart,
                                        double windowEnd,
                                        std::chrono::steady_clock::time_point deadline,
                                        const CacheUse& cache);

}  // namespace calendar_linux
