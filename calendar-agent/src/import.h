// Import: the user's upcoming events, earliest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "store.h"

namespace agent {

inline constexpr std::size_t maxImportedEvents = 40;
inline constexpr std::string_view defaultEventTitle = "Calendar event";

// Answers with the events from now to `daysAhead` calendar days ahead (at least one day)
// through `finish`.
void fetchEvents(store::EventStore& store, std::int64_t daysAhead);

}  // namespace agent
