// Export: one new 15-minute event in the default calendar, single or repeating.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "store.h"

namespace agent {

inline constexpr double exportedEventDuration = 900.0;  // seconds

// Saves the requested event and answers through `finish`.
void saveEvent(store::EventStore& store, const HelperRequest& request);

// The rule for "daily", "weekdays" or "weekly" (on `weeklyDays`); nothing for anything else
// and for "weekly" without days.
std::optional<store::RecurrenceRule> recurrenceRule(
    const std::optional<std::string>& recurrence,
    const std::optional<std::vector<std::int64_t>>& weeklyDays);

// Request day 0 (Sunday) to 5 (Friday) gives 1 to 6; every other number gives 7 (Saturday).
int ekWeekday(std::int64_t from);

}  // namespace agent
