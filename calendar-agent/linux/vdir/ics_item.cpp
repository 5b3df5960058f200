#include "ics_item.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include <libical/ical.h>

#include "civil.h"
#include "ics_scan.h"
#include "ics_text.h"
#include "recurrence.h"
#include "zones.h"

namespace calendar_linux {
namespace {

// Bounds on what one item can make the reader do.
constexpr std::size_t maximumZonesPerItem = 16;
// Wider than any UTC offset: a wall reading is never further than this from its instant.
constexpr std::int64_t offsetMargin = 5 * secondsPerDay;
// The end of the reach of a repetition without a bound: later than any window.
constexpr std::int64_t unboundedReach = std::int64_t{1} << 60;
// Room around the window in which rules are expanded before the exact overlap test.
constexpr std::int64_t expansionMargin = 2 * secondsPerDay;

// A rule's part value made only of digits, within a limit; nothing otherwise.
std::optional<std::int64_t> plainNumber(std::string_view value, std::int64_t limit) {
  if (value.empty() || value.size() > 9) return std::nullopt;
  std::int64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > limit) return std::nullopt;
  return n;
}

// An UNTIL value in the one form every reader takes alike: YYYYMMDD, or that with THHMMSS
// and an optional Z.
bool isStrictDateValue(std::string_view v) {
  if (v.size() != 8 && v.size() != 15 && v.size() != 16) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const bool digit = v[i] >= '0' && v[i] <= '9';
    if (i == 8 ? v[i] != 'T' : i == 15 ? v[i] != 'Z' : !digit) return false;
  }
  return true;
}

// The latest wall start a rule can give, read from its text alone: UNTIL bounds any rule,
// COUNT a plain daily one. Nothing where that is not certain (a part written twice, in
// another case, a bound in an odd form): such a rule is taken to go on for ever.
std::optional<std::int64_t> lastStartOfRule(std::string_view rule, std::int64_t dtstartWall) {
  std::optional<std::string_view> freq, until, count, interval;
  bool otherParts = false;
  while (!rule.empty()) {
    const auto semicolon = rule.find(';');
    const std::string_view part = rule.substr(0, semicolon);
    rule = semicolon == std::string_view::npos ? std::string_view() : rule.substr(semicolon + 1);
    const auto equals = part.find('=');
    const std::string_view name = part.substr(0, equals);
    const std::string_view value =
        equals == std::string_view::npos ? std::string_view() : part.substr(equals + 1);
    std::optional<std::string_view>* slot = name == "FREQ"       ? &freq
                                            : name == "UNTIL"    ? &until
                                            : name == "COUNT"    ? &count
                                            : name == "INTERVAL" ? &interval
                                                                 : nullptr;
    if (slot) {
      if (*slot) return std::nullopt;
      *slot = value;
      continue;
    }
    for (const std::string_view known : {"FREQ", "UNTIL", "COUNT", "INTERVAL"})
      if (equalsIgnoringCase(name, known)) return std::nullopt;
    if (name != "WKST") otherParts = true;
  }
  if (until) {
    if (count || !isStrictDateValue(*until)) return std::nullopt;
    const auto v = parseDateTime(*until);
    if (!v) return std::nullopt;
    return std::max(v->wall + secondsPerDay, dtstartWall);
  }
  if (!count || otherParts || freq != std::string_view("DAILY")) return std::nullopt;
  const auto n = plainNumber(*count, 10'000'000);
  const auto step = interval ? plainNumber(*interval, 100'000) : std::optional<std::int64_t>(1);
  if (!n || !step) return std::nullopt;
  return dtstartWall + (*n - 1) * *step * secondsPerDay + secondsPerDay;
}

// Where one event's occurrences can lie, judged from its text alone, without time zones:
// never before DTSTART (repetitions start there), never after the last start its rules
// allow; an event with RDATEs, or whose end cannot be read, can lie anywhere.
struct EventReach {
  enum class Kind { never, anywhere, between };
  Kind kind = Kind::never;
  std::int64_t from = 0;
  std::int64_t to = 0;
};

EventReach reachOfEvent(const EventComponent& e) {
  using Kind = EventReach::Kind;
  if (!e.rdates.empty()) return {Kind::anywhere};
  const TimeProperty* startProperty = e.dtstart ? &*e.dtstart : nullptr;
  if (!startProperty && e.recurrenceId) startProperty = &*e.recurrenceId;
  if (!startProperty) return {Kind::never};
  const auto start = parseDateTime(startProperty->value);
  if (!start) return {Kind::never};
  std::int64_t end = start->wall + (start->isDate ? secondsPerDay : 0);
  if (e.dtend) {
    const auto value = parseDateTime(e.dtend->value);
    if (!value) return {Kind::anywhere};
    end = value->wall;
  } else if (e.duration) {
    const auto value = parseDuration(*e.duration);
    if (!value) return {Kind::anywhere};
    end = start->wall + value->days * secondsPerDay + value->seconds;
  }
  end = std::max(end, start->wall);
  std::int64_t lastStart = start->wall;
  for (const std::string_view rule : e.rules) {
    const auto last = lastStartOfRule(rule, start->wall);
    if (!last) return {Kind::between, start->wall - offsetMargin, unboundedReach};
    lastStart = std::max(lastStart, *last);
  }
  return {Kind::between, start->wall - offsetMargin,
          lastStart + (end - start->wall) + secondsPerDay + offsetMargin};
}

bool reaches(std::int64_t from, std::int64_t to, double windowStart, double windowEnd) {
  return static_cast<double>(from) < windowEnd && static_cast<double>(to) > windowStart;
}

// The cheap pre-check: true when no event of the item can overlap the window.
bool cannotTouchWindow(const ScannedItem& item, double windowStart, double windowEnd) {
  for (const EventComponent& e : item.events) {
    const EventReach r = reachOfEvent(e);
    if (r.kind == EventReach::Kind::anywhere) return false;
    if (r.kind == EventReach::Kind::between && reaches(r.from, r.to, windowStart, windowEnd))
      return false;
  }
  return true;
}

struct Moment {
  std::int64_t wall = 0;
  bool isDate = false;
  TimeFrame frame;
  std::int64_t instant = 0;
};

// The lines of a component with its BEGIN and END lines paired up: libical's parser writes
// to standard error when they are not, and the agent writes nothing there.
std::string balancedBlock(std::string_view block) {
  std::string out;
  std::vector<std::string> open;
  LogicalLines lines(block);
  std::string_view line;
  while (lines.next(line)) {
    ContentLine c;
    if (!splitContentLine(line, c)) continue;
    if (equalsIgnoringCase(c.name, "BEGIN")) {
      open.emplace_back(c.value);
    } else if (equalsIgnoringCase(c.name, "END")) {
      const auto match = std::find_if(open.rbegin(), open.rend(), [&](const std::string& name) {
        return equalsIgnoringCase(name, c.value);
      });
      if (match == open.rend()) continue;
      while (!equalsIgnoringCase(open.back(), c.value)) {
        out += "END:" + open.back() + "\r\n";
        open.pop_back();
      }
      open.pop_back();
    }
    out.append(line);
    out += "\r\n";
  }
  while (!open.empty()) {
    out += "END:" + open.back() + "\r\n";
    open.pop_back();
  }
  return out;
}

// libical works out every change of a zone, from its first observance on, into one table.
// Real zones change a few times a year; an observance that repeats every minute, or every
// minute of some days, would fill that table for ever. Such a zone is not used.
bool hasOnlyYearlyRules(icalcomponent* zone) {
  const auto atMostOne = [](const short* list) {
    return list[0] == ICAL_RECURRENCE_ARRAY_MAX || list[1] == ICAL_RECURRENCE_ARRAY_MAX;
  };
  for (icalcomponent* observance = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT);
       observance != nullptr;
       observance = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
    for (icalproperty* p = icalcomponent_get_first_property(observance, ICAL_RRULE_PROPERTY);
         p != nullptr; p = icalcomponent_get_next_property(observance, ICAL_RRULE_PROPERTY)) {
      const icalrecurrencetype r = icalproperty_get_rrule(p);
      if (r.freq != ICAL_YEARLY_RECURRENCE || !atMostOne(r.by_hour) || !atMostOne(r.by_minute) ||
          !atMostOne(r.by_second))
        return false;
    }
  }
  return true;
}

class ItemZones {
 public:
  explicit ItemZones(const ScannedItem& item) : item_(item) {}
  ~ItemZones() {
    for (auto& [name, zone] : parsed_)
      if (zone != nullptr) icaltimezone_free(zone, 1);
  }
  ItemZones(const ItemZones&) = delete;
  ItemZones& operator=(const ItemZones&) = delete;

  // `zoneless` is the frame of a DATE-TIME with neither TZID nor Z.
  TimeFrame frameFor(const DateTimeValue& v, std::string_view tzid, const TimeFrame& zoneless) {
    if (v.isUtc) return {TimeFrame::Kind::utc, nullptr};
    if (v.isDate) return {TimeFrame::Kind::local, nullptr};
    if (tzid.empty()) return zoneless;
    // The system's zoneinfo first: it is complete and already loaded; zones defined in files
    // often cover a single year.
    if (icaltimezone* zone = systemZone(std::string(tzid))) {
      if (zone == icaltimezone_get_utc_timezone()) return {TimeFrame::Kind::utc, nullptr};
      return {TimeFrame::Kind::zone, zone};
    }
    if (icaltimezone* zone = fileZone(tzid)) return {TimeFrame::Kind::zone, zone};
    return {TimeFrame::Kind::local, nullptr};
  }

 private:
  icaltimezone* fileZone(std::string_view tzid) {
    for (auto& [name, zone] : parsed_)
      if (name == tzid) return zone;
    // Each zone costs libical the work of decades of its changes; an item needs a few.
    if (parsed_.size() >= maximumZonesPerItem) return nullptr;
    icaltimezone* zone = nullptr;
    for (const TimezoneBlock& block : item_.timezones) {
      if (block.tzid != tzid || block.text.empty()) continue;
      const std::string blockText = balancedBlock(block.text);
      icalcomponent* component = icalparser_parse_string(blockText.c_str());
      if (component != nullptr && icalcomponent_isa(component) == ICAL_VTIMEZONE_COMPONENT &&
          hasOnlyYearlyRules(component)) {
        zone = icaltimezone_new();
        if (icaltimezone_set_component(zone, component) == 0) {
          icaltimezone_free(zone, 1);
          icalcomponent_free(component);
          zone = nullptr;
        }
      } else if (component != nullptr) {
        icalcomponent_free(component);
      }
      icalerror_clear_errno();
      break;
    }
    parsed_.emplace_back(tzid, zone);
    return zone;
  }

  const ScannedItem& item_;
  std::vector<std::pair<std::string_view, icaltimezone*>> parsed_;
};

// A value with neither TZID nor Z is floating, read in the local zone, unless the caller names
// another frame for it.
std::optional<Moment> resolve(std::string_view value, std::string_view tzid, ItemZones& zones,
                              const TimeFrame& zoneless = {}) {
  const auto v = parseDateTime(value);
  if (!v) return std::nullopt;
  Moment m;
  m.wall = v->wall;
  m.isDate = v->isDate;
  m.frame = zones.frameFor(*v, tzid, zoneless);
  const auto instant = instantFromWall(v->wall, m.frame);
  if (!instant) return std::nullopt;
  m.instant = *instant;
  return m;
}

std::int64_t clampedInstant(double seconds) {
  constexpr double limit = 1e15;
  if (std::isnan(seconds)) return 0;
  return static_cast<std::int64_t>(std::floor(std::clamp(seconds, -limit, limit)));
}

// How long each occurrence of an event lasts.
struct Span {
  bool allDay = false;
  std::int64_t days = 1;     // all-day events: local calendar days
  std::int64_t seconds = 0;  // timed events: exact seconds
};

Span spanOf(const EventComponent& e, const Moment& start, ItemZones& zones) {
  Span span;
  span.allDay = start.isDate;
  std::optional<Moment> end;
  if (e.dtend) end = resolve(e.dtend->value, e.dtend->tzid, zones);
  if (end) {
    if (span.allDay)
      span.days = end->isDate ? (end->wall - start.wall) / secondsPerDay : 1;
    else
      span.seconds = end->instant - start.instant;
  } else if (e.duration) {
    if (const auto d = parseDuration(*e.duration)) {
      if (span.allDay)
        span.days =
            d->days + (d->seconds > 0 ? (d->seconds + secondsPerDay - 1) / secondsPerDay : 0);
      else
        span.seconds = d->days * secondsPerDay + d->seconds;
    }
  }
  span.days = std::max<std::int64_t>(span.days, 1);
  span.seconds = std::max<std::int64_t>(span.seconds, 0);
  return span;
}

struct Candidate {
  std::int64_t wall = 0;  // in the master's frame, for matching EXDATE and RECURRENCE-ID
  std::int64_t start = 0;
  std::int64_t end = 0;
};

std::optional<Candidate> candidateAt(std::int64_t wall, const TimeFrame& frame, const Span& span) {
  if (span.allDay) {
    const TimeFrame local{TimeFrame::Kind::local, nullptr};
    const auto start = instantFromWall(wall, local);
    const auto end = instantFromWall(wall + span.days * secondsPerDay, local);
    if (!start || !end) return std::nullopt;
    return Candidate{wall, *start, std::max(*end, *start)};
  }
  const auto start = instantFromWall(wall, frame);
  if (!start) return std::nullopt;
  return Candidate{wall, *start, *start + span.seconds};
}

bool overlaps(std::int64_t start, std::int64_t end, double windowStart, double windowEnd) {
  const auto s = static_cast<double>(start);
  const auto e = static_cast<double>(end);
  if (e > s) return s < windowEnd && e > windowStart;
  return s >= windowStart && s < windowEnd;  // an instant event
}

// The EXDATE and RECURRENCE-ID values of a master, sorted for lookup: a value names an
// occurrence by its day where either side is a date, by its instant otherwise. An item may
// hold thousands of values against thousands of occurrences.
class RemovedOccurrences {
 public:
  RemovedOccurrences(const std::vector<Moment>& keys, const Moment& masterStart)
      : masterIsDate_(masterStart.isDate) {
    for (const Moment& key : keys) {
      if (masterIsDate_ || key.isDate)
        days_.push_back(floorDiv(key.wall, secondsPerDay));
      else
        instants_.push_back(key.instant);
    }
    std::sort(days_.begin(), days_.end());
    std::sort(instants_.begin(), instants_.end());
  }

  bool names(const Candidate& c) const {
    return std::binary_search(days_.begin(), days_.end(), floorDiv(c.wall, secondsPerDay)) ||
           (!masterIsDate_ && std::binary_search(instants_.begin(), instants_.end(), c.start));
  }

 private:
  bool masterIsDate_;
  std::vector<std::int64_t> days_;
  std::vector<std::int64_t> instants_;
};

std::vector<std::string_view> listValues(std::string_view value) {
  std::vector<std::string_view> values;
  while (true) {
    const auto comma = value.find(',');
    values.push_back(value.substr(0, comma));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return values;
}

std::optional<std::string> titleOf(const EventComponent& e) {
  if (!e.summary) return std::nullopt;
  return validUtf8(unescapeText(*e.summary));
}

std::optional<std::string> uidOf(const EventComponent& e) {
  if (!e.uid) return std::nullopt;
  return validUtf8(*e.uid);
}

class ItemReader {
 public:
  ItemReader(const ScannedItem& item, double windowStart, double windowEnd,
             std::chrono::steady_clock::time_point deadline)
      : item_(item), zones_(item), windowStart_(windowStart), windowEnd_(windowEnd) {
    budget_.queryDeadline = deadline;
  }

  std::vector<Occurrence> read() {
    for (const EventComponent& e : item_.events) {
      if (e.recurrenceId) {
        if (!hasMasterFor(e)) addSingle(e, nullptr);
      } else {
        addMaster(e);
      }
    }
    std::stable_sort(found_.begin(), found_.end(),
                     [](const Found& a, const Found& b) { return a.start < b.start; });
    if (found_.size() > maximumOccurrencesPerItem) found_.resize(maximumOccurrencesPerItem);
    // The texts are made only for the occurrences kept, once per component, and an item's
    // occurrences carry no more text in all than maximumTextBytesPerItem: a title of
    // megabytes on a rule of thousands of occurrences would otherwise take gigabytes.
    std::vector<Occurrence> out;
    out.reserve(found_.size());
    std::size_t textBytes = 0;
    for (const Found& f : found_) {
      Occurrence o;
      o.uid = textOf(f.e, uids_, uidOf);
      if (!o.uid && f.master) o.uid = textOf(f.master, uids_, uidOf);
      o.title = textOf(f.e, titles_, titleOf);
      if (!o.title && f.master) o.title = textOf(f.master, titles_, titleOf);
      textBytes += (o.uid ? o.uid->size() : 0) + (o.title ? o.title->size() : 0);
      if (textBytes > maximumTextBytesPerItem) break;
      o.start = static_cast<double>(f.start);
      o.end = static_cast<double>(f.end);
      o.isAllDay = f.allDay;
      out.push_back(std::move(o));
    }
    return out;
  }

 private:
  bool hasMasterFor(const EventComponent& override) const {
    return std::any_of(item_.events.begin(), item_.events.end(), [&](const EventComponent& m) {
      return !m.recurrenceId && m.uid == override.uid;
    });
  }

  void emit(const EventComponent& e, const EventComponent* master, std::int64_t start,
            std::int64_t end, bool allDay) {
    if (!overlaps(start, end, windowStart_, windowEnd_)) return;
    found_.push_back(Found{&e, master, start, end, allDay});
  }

  using TextCache = std::map<const EventComponent*, std::optional<std::string>>;
  static const std::optional<std::string>& textOf(
      const EventComponent* e, TextCache& cache,
      std::optional<std::string> (*read)(const EventComponent&)) {
    auto it = cache.find(e);
    if (it == cache.end()) it = cache.emplace(e, read(*e)).first;
    return it->second;
  }

  // An override, or an event without repetition. An override without DTSTART starts at its
  // RECURRENCE-ID, read as its master reads it.
  void addSingle(const EventComponent& e, const EventComponent* master,
                 const TimeFrame& exceptionFrame = {}) {
    const TimeProperty* startProperty = e.dtstart ? &*e.dtstart : nullptr;
    const bool startsAtRecurrenceId = !startProperty && e.recurrenceId;
    if (startsAtRecurrenceId) startProperty = &*e.recurrenceId;
    if (!startProperty) return;
    const auto start = resolve(startProperty->value, startProperty->tzid, zones_,
                               startsAtRecurrenceId ? exceptionFrame : TimeFrame{});
    if (!start) return;
    const Span span = spanOf(e, *start, zones_);
    if (const auto c = candidateAt(start->wall, start->frame, span))
      emit(e, master, c->start, c->end, span.allDay);
  }

  void addMaster(const EventComponent& m) {
    if (!m.dtstart) return;
    const auto start = resolve(m.dtstart->value, m.dtstart->tzid, zones_);
    if (!start) return;
    const Span span = spanOf(m, *start, zones_);
    if (m.rules.empty() && m.rdates.empty()) {
      addSingle(m, nullptr);
      return;
    }
    const std::int64_t length = span.allDay ? span.days * secondsPerDay : span.seconds;
    const std::int64_t fromInstant = clampedInstant(windowStart_) - length - expansionMargin;
    const std::int64_t toInstant = clampedInstant(windowEnd_) + expansionMargin;
    const TimeFrame frame = start->frame;
    // EXDATE, RDATE and RECURRENCE-ID values with neither TZID nor Z are read in the master's
    // frame: EDS writes the EXDATE of a deleted occurrence that way (the master's wall time,
    // no zone) and applies it in the master's zone, whatever the reader's own zone is. A
    // floating master's frame is the local zone, so its floating exceptions stay local.
    const std::int64_t fromWall =
        wallFromInstant(fromInstant, frame).value_or(fromInstant) - expansionMargin;
    const std::int64_t toWall =
        wallFromInstant(toInstant, frame).value_or(toInstant) + expansionMargin;

    std::vector<std::int64_t> walls;
    walls.push_back(start->wall);  // DTSTART is always the first occurrence
    const DateTimeValue dtstart{start->wall, start->isDate,
                                start->frame.kind == TimeFrame::Kind::utc};
    for (const std::string_view rule : m.rules)
      expandRule(rule, dtstart, frame, fromWall, toWall, budget_, walls);

    std::vector<Candidate> candidates;
    for (const std::int64_t wall : walls)
      if (const auto c = candidateAt(wall, frame, span)) candidates.push_back(*c);
    addDates(m, *start, span, candidates);

    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.start < b.start; });
    candidates.erase(
        std::unique(candidates.begin(), candidates.end(),
                    [](const Candidate& a, const Candidate& b) { return a.start == b.start; }),
        candidates.end());

    std::vector<Moment> removed;  // EXDATE values and the originals of overrides
    for (const TimeProperty& p : m.exdates)
      for (const std::string_view value : listValues(p.value))
        if (const auto key = resolve(value, p.tzid, zones_, frame)) removed.push_back(*key);
    std::vector<const EventComponent*> overrides;
    for (const EventComponent& e : item_.events) {
      if (!e.recurrenceId || e.uid != m.uid) continue;
      overrides.push_back(&e);
      if (const auto key = resolve(e.recurrenceId->value, e.recurrenceId->tzid, zones_, frame))
        removed.push_back(*key);
    }
    const RemovedOccurrences gone(removed, *start);
    for (const Candidate& c : candidates)
      if (!gone.names(c)) emit(m, nullptr, c.start, c.end, span.allDay);
    for (const EventComponent* e : overrides) addSingle(*e, &m, frame);
  }

  void addDates(const EventComponent& m, const Moment& start, const Span& span,
                std::vector<Candidate>& candidates) {
    for (const TimeProperty& p : m.rdates) {
      for (const std::string_view value : listValues(p.value)) {
        const auto slash = value.find('/');
        const auto first = resolve(value.substr(0, slash), p.tzid, zones_, start.frame);
        if (!first) continue;
        const std::int64_t wall =
            first->isDate ? first->wall
                          : wallFromInstant(first->instant, start.frame).value_or(first->wall);
        auto c = candidateAt(wall, start.frame, span);
        if (!c) continue;
        if (slash != std::string_view::npos && !first->isDate) {
          const std::string_view second = value.substr(slash + 1);
          c->start = first->instant;
          if (const auto end = resolve(second, p.tzid, zones_, start.frame)) {
            c->end = std::max(end->instant, c->start);
          } else if (const auto d = parseDuration(second)) {
            c->end = std::max(c->start + d->days * secondsPerDay + d->seconds, c->start);
          }
        }
        candidates.push_back(*c);
      }
    }
  }

  const ScannedItem& item_;
  ItemZones zones_;
  double windowStart_;
  double windowEnd_;
  ExpansionBudget budget_;
  // An occurrence found in the window; its texts are made once the earliest are chosen.
  struct Found {
    const EventComponent* e;
    const EventComponent* master;
    std::int64_t start;
    std::int64_t end;
    bool allDay;
  };
  std::vector<Found> found_;
  TextCache uids_;
  TextCache titles_;
};

std::vector<Occurrence> readScanned(const ScannedItem& item, double windowStart,
                                    double windowEnd, bool precheck,
                                    std::chrono::steady_clock::time_point deadline) {
  if (item.events.empty() || std::isnan(windowStart) || std::isnan(windowEnd)) return {};
  if (precheck && cannotTouchWindow(item, windowStart, windowEnd)) return {};
  if (std::chrono::steady_clock::now() > deadline) throw QueryTimeLimitReached{};
  return ItemReader(item, windowStart, windowEnd, deadline).read();
}

std::vector<Occurrence> readItem(std::string_view text, double windowStart, double windowEnd,
                                 bool precheck, std::chrono::steady_clock::time_point deadline) {
  if (text.size() > maximumItemBytes || std::isnan(windowStart) || std::isnan(windowEnd)) return {};
  return readScanned(scanItem(text), windowStart, windowEnd, precheck, deadline);
}

}  // namespace

std::vector<Occurrence> occurrencesOfItem(std::string_view icsText, double windowStart,
                                          double windowEnd,
                                          std::chrono::steady_clock::time_point deadline) {
  return readItem(icsText, windowStart, windowEnd, true, deadline);
}

ItemReach reachOfItem(const ScannedItem& item) {
  ItemReach reach;
  bool any = false;
  for (const EventComponent& e : item.events) {
    const EventReach r = reachOfEvent(e);
    if (r.kind == EventReach::Kind::never) continue;
    if (r.kind == EventReach::Kind::anywhere) return ItemReach{ItemReach::Kind::anywhere};
    reach.from = any ? std::min(reach.from, r.from) : r.from;
    reach.to = any ? std::max(reach.to, r.to) : r.to;
    any = true;
  }
  reach.kind = any ? ItemReach::Kind::between : ItemReach::Kind::never;
  return reach;
}

bool mayTouchWindow(const ItemReach& reach, double windowStart, double windowEnd) {
  if (reach.kind == ItemReach::Kind::anywhere) return true;
  return reach.kind == ItemReach::Kind::between &&
         reaches(reach.from, reach.to, windowStart, windowEnd);
}

std::vector<Occurrence> occurrencesOfScannedItem(const ScannedItem& item, double windowStart,
                                                 double windowEnd,
                                                 std::chrono::steady_clock::time_point deadline) {
  return readScanned(item, windowStart, windowEnd, true, deadline);
}

std::vector<Occurrence> occurrencesOfItemFully(std::string_view icsText, double windowStart,
                                               double windowEnd) {
  return readItem(icsText, windowStart, windowEnd, false,
                  std::chrono::steady_clock::time_point::max());
}

}  // namespace calendar_linux
