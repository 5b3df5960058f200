/*
 * Expands one recurrence rule into the wall-clock starts from fromWall to toWall, both included,
 * and appends them to the caller's list. expandRule parses the text with libical, turns away rules
 * it does not handle and picks one of three ways: fixed steps for an unfiltered rule up to daily
 * frequency, week arithmetic for plain weekday lists, and libical's iterator for the rest. The
 * starts are wall seconds in the frame of DTSTART. All three ways draw on the caller's step
 * budget, so the list may stop short when it runs out.
 */
#include "recurrence.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include <libical/ical.h>

#include "civil.h"

namespace calendar_linux {
namespace {

// libical closes its BY lists with this marker, so finding it in the first slot means the part is
// absent.
bool isEmptyList(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// BYDAY is left out because the callers treat it apart: the fixed-step path needs it empty, the
// weekly path turns it into offsets.
bool hasByPartsOtherThanDay(const icalrecurrencetype& r) {
  return !isEmptyList(r.by_second) || !isEmptyList(r.by_minute) || !isEmptyList(r.by_hour) ||
         !isEmptyList(r.by_month_day) || !isEmptyList(r.by_year_day) ||
         !isEmptyList(r.by_week_no) || !isEmptyList(r.by_month) || !isEmptyList(r.by_set_pos);
}

std::int64_t unitSeconds(icalrecurrencetype_frequency f) {
  switch (f) {
    case ICAL_SECONDLY_RECURRENCE:
      return 1;
    case ICAL_MINUTELY_RECURRENCE:
      return 60;
    case ICAL_HOURLY_RECURRENCE:
      return 3600;
    default:
      return secondsPerDay;
  }
}

bool isSubDaily(icalrecurrencetype_frequency f) {
  return f == ICAL_SECONDLY_RECURRENCE || f == ICAL_MINUTELY_RECURRENCE ||
         f == ICAL_HOURLY_RECURRENCE;
}

// A frame that is neither a zone nor UTC leaves the zone unset, which libical treats as floating
// time.
icaltimetype icalFromWall(std::int64_t wall, bool isDate, const TimeFrame& frame) {
  const CivilTime c = civilFromWall(wall);
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(c.date.year);
  t.month = c.date.month;
  t.day = c.date.day;
  if (isDate) {
    t.is_date = 1;
  } else {
    t.hour = c.hour;
    t.minute = c.minute;
    t.second = c.second;
  }
  if (frame.kind == TimeFrame::Kind::zone) t.zone = frame.zone;
  if (frame.kind == TimeFrame::Kind::utc) t.zone = icaltimezone_get_utc_timezone();
  return t;
}

// Takes the fields as they stand, with no zone conversion; a DATE reads as midnight.
std::int64_t wallFromIcal(const icaltimetype& t) {
  return wallFromCivil(CivilTime{{t.year, t.month, t.day},
                                 t.is_date ? 0 : t.hour,
                                 t.is_date ? 0 : t.minute,
                                 t.is_date ? 0 : t.second});
}

// The rule's UNTIL as a wall reading in the frame of DTSTART; a DATE covers its whole day.
std::optional<std::int64_t> untilWall(const icalrecurrencetype& r, const TimeFrame& frame) {
  if (icaltime_is_null_time(r.until)) return std::nullopt;
  const std::int64_t wall = wallFromIcal(r.until);
  // UNTIL=20240105 gives 23:59:59 of that day, so a 09:00 start on the 5th still counts.
  if (r.until.is_date) return wall + secondsPerDay - 1;
  if (icaltime_is_utc(r.until)) {
    if (const auto converted = wallFromInstant(wall, frame)) return converted;
    return wall;
  }
  return wall;
}

// Checks the lower bound only; the loops that call it stop at the upper one themselves.
void emit(std::int64_t wall, std::int64_t fromWall, std::vector<std::int64_t>& starts) {
  if (wall >= fromWall) starts.push_back(wall);
}

// FREQ=SECONDLY..DAILY without BY parts: plain arithmetic, no iteration needed to skip ahead.
void expandFixedStep(const icalrecurrencetype& r, std::int64_t start, std::int64_t step,
                     std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                     std::vector<std::int64_t>& starts) {
  // Rounds up to the first repetition not before fromWall: with start 0, a daily step and fromWall
  // 100000, k is 186399 / 86400 = 2, which is 172800. Since k still numbers from DTSTART, the
  // COUNT check below stays right after the skip.
  std::int64_t k = fromWall > start ? (fromWall - start + step - 1) / step : 0;
  for (; budget.stepsLeft > 0; ++k, --budget.stepsLeft) {
    if (r.count > 0 && k >= r.count) return;
    const std::int64_t wall = start + k * step;
    if (wall > toWall) return;
    emit(wall, fromWall, starts);
  }
}

// FREQ=WEEKLY with plain weekdays, DTSTART on one of them.
void expandWeekly(const icalrecurrencetype& r, std::int64_t start, const std::vector<int>& offsets,
                  int weekStart, std::int64_t fromWall, std::int64_t toWall,
                  ExpansionBudget& budget, std::vector<std::int64_t>& starts) {
  // The offsets are days after the week's start, 0 to 6. They must be sorted, because the first
  // start past the end stops everything, and not empty, because only a listed day uses up budget
  // or ends the loop.
  const std::int64_t startDay = floorDiv(start, secondsPerDay);
  const std::int64_t timeOfDay = start - startDay * secondsPerDay;
  const int startOffset = (weekdayFromDays(startDay) - weekStart + 7) % 7;
  const std::int64_t firstWeek = startDay - startOffset;
  const std::int64_t period = 7 * static_cast<std::int64_t>(r.interval);
  const auto firstCount = static_cast<std::int64_t>(
      std::count_if(offsets.begin(), offsets.end(), [&](int o) { return o >= startOffset; }));
  const auto perWeek = static_cast<std::int64_t>(offsets.size());
  // Begins one period before the one that holds fromWall, but never before the first; emit drops
  // what is too early.
  std::int64_t p = std::max<std::int64_t>(
      0, floorDiv(floorDiv(fromWall, secondsPerDay) - firstWeek, period) - 1);
  // Counts the starts before period p. For DTSTART on a Wednesday with MO,WE,FR and weeks from
  // Monday, the first week gives 2 and later ones 3, so p = 3 begins at index 2 + 2 * 3 = 8.
  std::int64_t index = p == 0 ? 0 : firstCount + (p - 1) * perWeek;
  for (; budget.stepsLeft > 0; ++p) {
    const std::int64_t week = firstWeek + p * period;
    for (const int o : offsets) {
      const std::int64_t day = week + o;
      if (day < startDay) continue;
      if (r.count > 0 && index >= r.count) return;
      const std::int64_t wall = day * secondsPerDay + timeOfDay;
      if (wall > toWall) return;
      emit(wall, fromWall, starts);
      ++index;
      --budget.stepsLeft;
    }
  }
}

void expandWithLibical(icalrecurrencetype r, std::int64_t start, bool isDate,
                       const TimeFrame& frame, std::int64_t fromWall, std::int64_t toWall,
                       ExpansionBudget& budget, std::vector<std::int64_t>& starts) {
  if (isSubDaily(r.freq)) {
    // Filters at these frequencies make libical test every second, minute or hour.
    if (r.freq == ICAL_SECONDLY_RECURRENCE) return;
    const std::int64_t step = unitSeconds(r.freq) * r.interval;
    if (r.count > 0) {
      if (start < fromWall - 366 * secondsPerDay) return;
    } else if (fromWall > start) {
      // With a two-hour step, a 09:00 start and fromWall at 12:30, the start moves to 11:00, not
      // to 12:30.
      start += (fromWall - start) / step * step;  // whole periods keep the rule's alignment
    }
  }
  // COUNT numbers from DTSTART, so libical must walk from there; a filter that never matches
  // makes it test every day on the way. Half a century of days is the most one rule may cost.
  if (r.count > 0 && (r.freq == ICAL_DAILY_RECURRENCE || r.freq == ICAL_WEEKLY_RECURRENCE) &&
      start < fromWall - 50 * 365 * secondsPerDay)
    return;
  // An UNTIL at the end of the range keeps libical from searching years for a rule that
  // never matches; COUNT still numbers from DTSTART.
  const std::int64_t until = std::min(untilWall(r, frame).value_or(toWall), toWall);
  r.until = icalFromWall(until, isDate, frame);
  icalrecur_iterator* it = icalrecur_iterator_new(r, icalFromWall(start, isDate, frame));
  if (it == nullptr) return;
  // Skipping ahead would lose the numbering of a COUNT, and sub-daily rules have already been
  // moved forward above.
  if (r.count == 0 && !isSubDaily(r.freq) && fromWall > start)
    icalrecur_iterator_set_start(it, icalFromWall(fromWall, isDate, frame));
  while (!budget.exhausted()) {
    --budget.stepsLeft;
    const icaltimetype next = icalrecur_iterator_next(it);
    if (icaltime_is_null_time(next)) break;
    const std::int64_t wall = wallFromIcal(next);
    if (wall > toWall) break;
    emit(wall, fromWall, starts);
  }
  icalrecur_iterator_free(it);
}

}  // namespace

// Appends without clearing or sorting the list, and adds DTSTART only where the rule itself yields
// it.
void expandRule(std::string_view rule, const DateTimeValue& dtstart, const TimeFrame& frame,
                std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                std::vector<std::int64_t>& starts) {
  if (budget.exhausted() || rule.size() > 1000) return;
  const std::string text(rule);
  icalrecurrencetype r = icalrecurrencetype_from_string(text.c_str());
  icalerror_clear_errno();
  if (r.freq == ICAL_NO_RECURRENCE || r.count < 0) return;
  // Keeps the step and the weekly period above zero, as both are divisors later.
  if (r.interval < 1) r.interval = 1;
  const bool hasRscale = r.rscale != nullptr;
  // The parsed rule owns this string. It is cleared after the free because the rule is later
  // passed on by value.
  std::free(r.rscale);
  r.rscale = nullptr;
  if (hasRscale) return;  // non-Gregorian calendars are not supported
  // libical 3.0 reads outside its week table for a negative BYWEEKNO beyond the weeks of a
  // year (-53 in a 52-week year); such rules are left unexpanded.
  for (int i = 0; i < ICAL_BY_WEEKNO_SIZE && r.by_week_no[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (r.by_week_no[i] < 0) return;
  const std::int64_t start = dtstart.wall;
  // Folds UNTIL into the upper bound, so the two arithmetic paths have a single limit to compare
  // with.
  const std::int64_t end = std::min(untilWall(r, frame).value_or(toWall), toWall);

  if (isSubDaily(r.freq) || r.freq == ICAL_DAILY_RECURRENCE) {
    if (!hasByPartsOtherThanDay(r) && isEmptyList(r.by_day)) {
      const std::int64_t step = unitSeconds(r.freq) * r.interval;
      // A DATE start repeats on whole days only.
      if (dtstart.isDate && step % secondsPerDay != 0) return;
      expandFixedStep(r, start, step, fromWall, end, budget, starts);
      return;
    }
  } else if (r.freq == ICAL_WEEKLY_RECURRENCE && !hasByPartsOtherThanDay(r)) {
    // libical numbers Sunday as 1, here it is 0, and the fallback 1 is Monday. The week's start
    // matters once INTERVAL exceeds 1: from a Tuesday DTSTART with INTERVAL=2 and TU,SU, the first
    // Sunday comes 5 days later in Monday weeks, but 12 days later in Sunday weeks.
    const int weekStart =
        (r.week_start >= ICAL_SUNDAY_WEEKDAY && r.week_start <= ICAL_SATURDAY_WEEKDAY)
            ? r.week_start - 1
            : 1;
    const std::int64_t startDay = floorDiv(start, secondsPerDay);
    std::vector<int> offsets;
    bool plain = true;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      // A day with a position, such as 1MO, is left to libical.
      if (icalrecurrencetype_day_position(r.by_day[i]) != 0) plain = false;
      const int weekday = icalrecurrencetype_day_day_of_week(r.by_day[i]) - 1;
      offsets.push_back((weekday - weekStart + 7) % 7);
    }
    const int startOffset = (weekdayFromDays(startDay) - weekStart + 7) % 7;
    if (offsets.empty()) offsets.push_back(startOffset);
    std::sort(offsets.begin(), offsets.end());
    // A weekday listed twice would be emitted twice and counted twice towards COUNT.
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const bool startMatches =
        std::find(offsets.begin(), offsets.end(), startOffset) != offsets.end();
    if (plain && startMatches) {
      expandWeekly(r, start, offsets, weekStart, fromWall, end, budget, starts);
      return;
    }
  }
  // Also takes daily rules with filters and weekly rules whose DTSTART is not on a listed weekday.
  expandWithLibical(r, start, dtstart.isDate, frame, fromWall, end, budget, starts);
}

}  // namespace calendar_linux
