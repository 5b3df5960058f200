// The first pass over one item: its events' properties and its zone definitions, as written,
// without any time zone applied. What it holds does not depend on the window, the user's
// zone or the zoneinfo, so that the item cache can keep it as it is.
#pragma once

#include <cstddef>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calendar_linux {

// The views below point into the item's text, or into the item's own store of unfolded
// lines: a ScannedItem lives no longer than the text it was scanned from.
struct TimeProperty {
  std::string_view value;
  std::string_view tzid;
};

struct EventComponent {
  std::optional<std::string_view> uid;
  std::optional<std::string_view> summary;
  std::optional<TimeProperty> dtstart;
  std::optional<TimeProperty> dtend;
  std::optional<TimeProperty> recurrenceId;
  std::optional<std::string_view> duration;
  std::vector<std::string_view> rules;
  std::vector<TimeProperty> rdates;
  std::vector<TimeProperty> exdates;
};

struct TimezoneBlock {
  std::string_view tzid;
  std::string_view text;  // from its BEGIN line to its END line, or to the end of the item
};

struct ScannedItem {
  std::vector<EventComponent> events;
  std::vector<TimezoneBlock> timezones;
  // Lines that were folded in the text, unfolded; nodes never move, so views stay valid.
  std::forward_list<std::string> unfoldedLines;

  ScannedItem() = default;
  ScannedItem(ScannedItem&&) = default;
  ScannedItem& operator=(ScannedItem&&) = default;
  ScannedItem(const ScannedItem&) = delete;
  ScannedItem& operator=(const ScannedItem&) = delete;
};

// Bounds on what one item can make the reader keep.
inline constexpr std::size_t maximumEvents = 1000;
inline constexpr std::size_t maximumRules = 8;
inline constexpr std::size_t maximumDateValues = 10000;
inline constexpr std::size_t maximumDepth = 32;

ScannedItem scanItem(std::string_view text);

}  // namespace calendar_linux
