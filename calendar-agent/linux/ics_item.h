// One vdir item (one VCALENDAR with one event and its RECURRENCE-ID overrides) read into
// the occurrences that overlap a window. Safe for arbitrary bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics_scan.h"

namespace calendar_linux {

struct Occurrence {
  std::optional<std::string> uid;    // as written
  std::optional<std::string> title;  // SUMMARY, unescaped, blanks kept
  double start = 0;                  // seconds since the epoch
  double end = 0;
  bool isAllDay = false;
};

// Items larger than this are not read.
inline constexpr std::size_t maximumItemBytes = 4 * 1024 * 1024;
// The earliest occurrences kept of one item; an import lists far fewer.
inline constexpr std::size_t maximumOccurrencesPerItem = 1000;
// The most text (UIDs and titles together) that the occurrences of one item carry; later
// occurrences of an item whose texts are huge are left out.
inline constexpr std::size_t maximumTextBytesPerItem = 4 * 1024 * 1024;

// The occurrences of the item that overlap [windowStart, windowEnd), ordered by start.
// An item that is not iCalendar, or has no event, gives none. Repetitions are expanded for
// a fraction of a second at most, and not after `deadline` (a whole query's allowance).
std::vector<Occurrence> occurrencesOfItem(
    std::string_view icsText, double windowStart, double windowEnd,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The same for an item already scanned (by scanItem, or read back from the item cache).
std::vector<Occurrence> occurrencesOfScannedItem(
    const ScannedItem& item, double windowStart, double windowEnd,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The same without the cheap pre-check that skips items far from the window; for tests
// that compare both paths.
std::vector<Occurrence> occurrencesOfItemFully(std::string_view icsText, double windowStart,
                                               double windowEnd);

}  // namespace calendar_linux
