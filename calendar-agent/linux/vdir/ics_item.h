// One vdir item (one VCALENDAR with one event and its RECURRENCE-ID overrides) read into
// the occurrences that overlap a window. Safe for arbitrary bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics_scan.h"
#include "recurrence.h"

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
// An item that is not iCalendar, or has no event, gives none. Repetitions are expanded
// within counts of work (recurrence.h), so the answer does not depend on the machine's
// load. `deadline` is a whole query's wall-clock allowance: past it, reading an item throws
// QueryTimeLimitReached.
std::vector<Occurrence> occurrencesOfItem(
    std::string_view icsText, double windowStart, double windowEnd,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The same for an item already scanned (by scanItem, or read back from the item cache).
std::vector<Occurrence> occurrencesOfScannedItem(
    const ScannedItem& item, double windowStart, double windowEnd,
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// Where an item's occurrences can lie at most, in any window and any zone; a bound that
// lets the item cache pass over items far from a window without decoding them.
struct ItemReach {
  enum class Kind { never, anywhere, between };
  Kind kind = Kind::never;
  std::int64_t from = 0;  // for Kind::between, in seconds since the epoch
  std::int64_t to = 0;
};
ItemReach reachOfItem(const ScannedItem& item);
// False only when no occurrence of an item of this reach can overlap the window.
bool mayTouchWindow(const ItemReach& reach, double windowStart, double windowEnd);

// The same without the cheap pre-check that skips items far from the window; for tests
// that compare both paths.
std::vector<Occurrence> occurrencesOfItemFully(std::string_view icsText, double windowStart,
                                               double windowEnd);

}  // namespace calendar_linux
