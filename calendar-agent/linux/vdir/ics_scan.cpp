/*
 * Walks an item's logical lines once and collects views of its event properties and time zone
 * blocks, parsing no dates. A stack of open components decides where a property goes: only the
 * innermost one can receive it. Each line passes from LogicalLines to splitContentLine, and
 * LineKeeper must be told of the line before any part of it is kept.
 */
#include "ics_scan.h"

#include <algorithm>
#include <functional>

#include "ics_text.h"

namespace calendar_linux {
namespace {

enum class Kind { vcalendar, vevent, vtimezone, other };

Kind kindOf(std::string_view name) {
  if (equalsIgnoringCase(name, "VCALENDAR")) return Kind::vcalendar;
  if (equalsIgnoringCase(name, "VEVENT")) return Kind::vevent;
  if (equalsIgnoringCase(name, "VTIMEZONE")) return Kind::vtimezone;
  return Kind::other;
}

// Gives the parts of the current line views that outlive it: a line taken as it stands in
// the text already does; an unfolded one is copied into the item once, when a part of it
// is kept.
class LineKeeper {
 public:
  LineKeeper(std::string_view text, ScannedItem& item) : text_(text), item_(item) {}
  void startLine(std::string_view line) {
    line_ = line;
    kept_ = inText(line) ? line : std::string_view();
  }
  // `part` must lie inside the line last given to startLine, because its offset is measured from
  // that line's start. Parts of one unfolded line share a single copy.
  std::string_view keep(std::string_view part) {
    if (inText(line_)) return part;
    if (kept_.data() == nullptr) kept_ = item_.unfoldedLines.emplace_front(line_);
    return kept_.substr(static_cast<std::size_t>(part.data() - line_.data()), part.size());
  }

 private:
  bool inText(std::string_view v) const {
    // less_equal orders pointers into unrelated buffers, which the built-in comparison does not
    // guarantee.
    return std::less_equal<const char*>()(text_.data(), v.data()) &&
           std::less_equal<const char*>()(v.data() + v.size(), text_.data() + text_.size());
  }
  std::string_view text_;
  ScannedItem& item_;
  std::string_view line_;
  std::string_view kept_;
};

TimeProperty timeProperty(const ContentLine& line, LineKeeper& keeper) {
  TimeProperty p;
  p.value = keeper.keep(line.value);
  if (const auto tzid = parameterValue(line.params, "TZID")) p.tzid = keeper.keep(*tzid);
  return p;
}

void readEventProperty(const ContentLine& line, LineKeeper& keeper, EventComponent& e,
                       std::size_t& dateValues) {
  const std::string_view n = line.name;
  // The first of repeated properties wins, and `make` runs only for it, so a duplicate copies no
  // line.
  auto once = [&](auto& field, auto make) {
    if (!field) field = make();
  };
  const auto value = [&] { return keeper.keep(line.value); };
  const auto time = [&] { return timeProperty(line, keeper); };
  if (equalsIgnoringCase(n, "DTSTART")) {
    once(e.dtstart, time);
  } else if (equalsIgnoringCase(n, "DTEND")) {
    once(e.dtend, time);
  } else if (equalsIgnoringCase(n, "RECURRENCE-ID")) {
    once(e.recurrenceId, time);
  } else if (equalsIgnoringCase(n, "DURATION")) {
    once(e.duration, value);
  } else if (equalsIgnoringCase(n, "UID")) {
    once(e.uid, value);
  } else if (equalsIgnoringCase(n, "SUMMARY")) {
    once(e.summary, value);
  } else if (equalsIgnoringCase(n, "RRULE")) {
    if (e.rules.size() < maximumRules) e.rules.push_back(value());
  } else if (equalsIgnoringCase(n, "RDATE") || equalsIgnoringCase(n, "EXDATE")) {
    // The count is shared by all events of the item and tested before adding, so the last line
    // accepted may pass the bound: at 9,999, a line with five values is kept whole and brings it
    // to 10,004.
    if (dateValues >= maximumDateValues) return;
    dateValues +=
        1 + static_cast<std::size_t>(std::count(line.value.begin(), line.value.end(), ','));
    (equalsIgnoringCase(n, "RDATE") ? e.rdates : e.exdates).push_back(time());
  }
}

}  // namespace

ScannedItem scanItem(std::string_view text) {
  ScannedItem item;
  LineKeeper keeper(text, item);
  std::vector<Kind> stack;
  std::size_t ignoredDepth = 0;  // components nested beyond maximumDepth
  std::size_t dateValues = 0;
  std::size_t zoneBegin = 0;
  LogicalLines lines(text);
  std::string_view line;
  // `before` is where the previous line ended, so a zone's text can start at its BEGIN line.
  for (std::size_t before = 0; lines.next(line); before = lines.consumed()) {
    ContentLine c;
    if (!splitContentLine(line, c)) continue;
    keeper.startLine(line);
    if (equalsIgnoringCase(c.name, "BEGIN")) {
      if (stack.size() >= maximumDepth) {
        ++ignoredDepth;
        continue;
      }
      Kind kind = kindOf(c.value);
      if (kind == Kind::vevent) {
        // Surplus events are pushed as `other`, so their properties cannot land in the last event
        // kept.
        if (item.events.size() >= maximumEvents)
          kind = Kind::other;
        else
          item.events.emplace_back();
      }
      if (kind == Kind::vtimezone) {
        zoneBegin = before;
        // Provisionally runs to the end of the item, which stands if no END follows.
        item.timezones.push_back({{}, text.substr(before)});
      }
      stack.push_back(kind);
    } else if (equalsIgnoringCase(c.name, "END")) {
      if (ignoredDepth > 0) {
        --ignoredDepth;
      } else if (!stack.empty()) {
        if (stack.back() == Kind::vtimezone)
          item.timezones.back().text = text.substr(zoneBegin, lines.consumed() - zoneBegin);
        stack.pop_back();
      }
    } else if (ignoredDepth == 0 && !stack.empty()) {
      // Properties of nested components such as VALARM or STANDARD are dropped here, since their
      // kind is `other`.
      if (stack.back() == Kind::vevent) {
        readEventProperty(c, keeper, item.events.back(), dateValues);
      } else if (stack.back() == Kind::vtimezone && equalsIgnoringCase(c.name, "TZID") &&
                 item.timezones.back().tzid.empty()) {
        item.timezones.back().tzid = keeper.keep(c.value);
      }
    }
  }
  return item;
}

}  // namespace calendar_linux
