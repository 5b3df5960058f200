#include "recurrence.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <libical/ical.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "civil.h"

namespace calendar_linux {
namespace {

struct FreeText {
  void operator()(char* text) const { std::free(text); }
};

bool isEmptyList(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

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
  if (r.until.is_date) return wall + secondsPerDay - 1;
  if (icaltime_is_utc(r.until)) {
    if (const auto converted = wallFromInstant(wall, frame)) return converted;
    return wall;
  }
  return wall;
}

void emit(std::int64_t wall, std::int64_t fromWall, std::vector<std::int64_t>& starts) {
  if (wall >= fromWall) starts.push_back(wall);
}

// FREQ=SECONDLY..DAILY without BY parts: plain arithmetic, no iteration needed to skip ahead.
void expandFixedStep(const icalrecurrencetype& r, std::int64_t start, std::int64_t step,
                     std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                     std::vector<std::int64_t>& starts) {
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
  const std::int64_t startDay = floorDiv(start, secondsPerDay);
  const std::int64_t timeOfDay = start - startDay * secondsPerDay;
  const int startOffset = (weekdayFromDays(startDay) - weekStart + 7) % 7;
  const std::int64_t firstWeek = startDay - startOffset;
  const std::int64_t period = 7 * static_cast<std::int64_t>(r.interval);
  const auto firstCount = static_cast<std::int64_t>(
      std::count_if(offsets.begin(), offsets.end(), [&](int o) { return o >= startOffset; }));
  const auto perWeek = static_cast<std::int64_t>(offsets.size());
  std::int64_t p = std::max<std::int64_t>(
      0, floorDiv(floorDiv(fromWall, secondsPerDay) - firstWeek, period) - 1);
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

// FREQ=MONTHLY on one day of the month (DTSTART's, or a single BYMONTHDAY) and FREQ=YEARLY
// on DTSTART's date, without other parts. Months that lack the day are skipped.
void expandMonthly(const icalrecurrencetype& r, std::int64_t start, int day, int stepMonths,
                   std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                   std::vector<std::int64_t>& starts) {
  const std::int64_t startDay = floorDiv(start, secondsPerDay);
  const std::int64_t timeOfDay = start - startDay * secondsPerDay;
  const CivilDate first = civilFromDays(startDay);
  const std::int64_t firstMonth = first.year * 12 + (first.month - 1);
  std::int64_t k = 0;
  if (r.count == 0 && fromWall > start) {
    const CivilDate from = civilFromDays(floorDiv(fromWall, secondsPerDay));
    k = std::max<std::int64_t>(0,
                               ((from.year * 12 + from.month - 1) - firstMonth) / stepMonths - 1);
  }
  std::int64_t index = 0;  // occurrences so far, for COUNT (counted from DTSTART when set)
  for (; budget.stepsLeft > 0; ++k, --budget.stepsLeft) {
    const std::int64_t month = firstMonth + k * stepMonths;
    const std::int64_t year = floorDiv(month, 12);
    const int monthOfYear = static_cast<int>(month - year * 12) + 1;
    if (year > 9999) return;
    if (day > daysInMonth(year, monthOfYear)) continue;
    const std::int64_t wall = daysFromCivil(year, monthOfYear, day) * secondsPerDay + timeOfDay;
    if (wall < start) continue;
    if (r.count > 0 && index >= r.count) return;
    if (wall > toWall) return;
    emit(wall, fromWall, starts);
    ++index;
  }
}

// Ends the calling process once it has used `limit` of CPU time: a timer on its own CPU
// clock, with the coarser RLIMIT_CPU behind it. Time spent waiting for the processor or
// for anything else does not count.
void limitOwnCpuTime(std::chrono::microseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  const rlimit cpu{static_cast<rlim_t>(seconds + 2), static_cast<rlim_t>(seconds + 3)};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);  // SIGXCPU would otherwise leave a core file
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGKILL;
  timer_t timer;
  if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &event, &timer) != 0) return;
  itimerspec expiry{};
  expiry.it_value.tv_sec = static_cast<time_t>(seconds);
  expiry.it_value.tv_nsec = static_cast<long>((limit.count() % 1'000'000) * 1000);
  if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) expiry.it_value.tv_nsec = 1;
  timer_settime(timer, 0, &expiry, nullptr);
}

std::chrono::microseconds cpuTimeOf(const rusage& usage) {
  const auto micros = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return micros(usage.ru_utime) + micros(usage.ru_stime);
}

// Runs the work in a child process, so that a fault or an endless search inside libical
// costs at most the item's CPU time and never the agent. Nothing when the child fails or
// runs out of CPU time; the CPU time it used is taken from the budget. The parent waits for
// the child as long as it takes, up to the query's own deadline only.
std::optional<std::vector<std::int64_t>> inChildProcess(
    const std::function<void(std::vector<std::int64_t>&)>& work, ExpansionBudget& budget) {
  if (std::chrono::steady_clock::now() > budget.queryDeadline) throw QueryTimeLimitReached{};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    // An agent that ends at once (its host gone) takes an endless search with it; the thread
    // that forked waits for the child, so its end is the agent's.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);
    close(fds[0]);
    limitOwnCpuTime(budget.childCpuLeft);
    if (budget.inChild) budget.inChild();
    std::vector<std::int64_t> out;
    // Nothing may unwind out of the child: it would carry on as a second agent.
    try {
      work(out);
    } catch (...) {
      _exit(1);
    }
    const char* data = reinterpret_cast<const char*>(out.data());
    std::size_t size = out.size() * sizeof(std::int64_t);
    while (size > 0) {
      const ssize_t n = write(fds[1], data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string bytes;
  bool late = false;
  while (true) {
    int timeout = -1;
    if (budget.queryDeadline != std::chrono::steady_clock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          budget.queryDeadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 1 << 30));
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      late = true;
      break;
    }
    char buffer[65536];
    const ssize_t n = ready > 0 ? read(fds[0], buffer, sizeof buffer) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  if (late) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  if (late) throw QueryTimeLimitReached{};
  budget.childCpuLeft =
      std::max(std::chrono::microseconds(0), budget.childCpuLeft - cpuTimeOf(usage));
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGKILL || WTERMSIG(status) == SIGXCPU))
    budget.childCpuLeft = std::chrono::microseconds(0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || bytes.size() % sizeof(std::int64_t) != 0)
    return std::nullopt;
  std::vector<std::int64_t> out(bytes.size() / sizeof(std::int64_t));
  if (!bytes.empty()) std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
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
      start += (fromWall - start) / step * step;  // whole periods keep the rule's alignment
    }
  }
  // COUNT numbers from DTSTART, so libical walks from there, within the rule's steps and the
  // item's CPU time. An UNTIL at the end of the range keeps libical from searching years for
  // a rule that never matches.
  const std::int64_t until = std::min(untilWall(r, frame).value_or(toWall), toWall);
  r.until = icalFromWall(until, isDate, frame);
  const auto kept = static_cast<std::size_t>(budget.stepsLeft);
  const auto iterate = [&](std::vector<std::int64_t>& out) {
    icalrecur_iterator* it = icalrecur_iterator_new(r, icalFromWall(start, isDate, frame));
    if (it == nullptr) return;
    if (r.count == 0 && !isSubDaily(r.freq) && fromWall > start)
      icalrecur_iterator_set_start(it, icalFromWall(fromWall, isDate, frame));
    for (int n = 0; n < maximumLibicalStepsPerRule && out.size() < kept; ++n) {
      const icaltimetype next = icalrecur_iterator_next(it);
      if (icaltime_is_null_time(next)) break;
      const std::int64_t wall = wallFromIcal(next);
      if (wall > toWall) break;
      emit(wall, fromWall, out);
    }
    icalrecur_iterator_free(it);
  };
  if (budget.childCpuLeft <= std::chrono::microseconds(0)) {
    budget.stepsLeft = 0;
    return;
  }
  if (budget.libicalRulesLeft <= 0) return;
  --budget.libicalRulesLeft;
  const auto found = inChildProcess(iterate, budget);
  if (!found) {
    budget.stepsLeft = 0;  // a rule that outran the item's CPU time stops its expansion
    return;
  }
  budget.stepsLeft -= static_cast<int>(found->size()) + 1;
  starts.insert(starts.end(), found->begin(), found->end());
}

}  // namespace

void expandRule(std::string_view rule, const DateTimeValue& dtstart, const TimeFrame& frame,
                std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                std::vector<std::int64_t>& starts) {
  if (budget.exhausted() || rule.size() > 1000) return;
  const std::string text(rule);
  icalrecurrencetype r = icalrecurrencetype_from_string(text.c_str());
  icalerror_clear_errno();
  // The rule's RSCALE text is libical's allocation and ours to free, whichever way we leave.
  const std::unique_ptr<char, FreeText> rscale(r.rscale);
  r.rscale = nullptr;
  if (r.freq == ICAL_NO_RECURRENCE || r.count < 0) return;
  if (r.interval < 1) r.interval = 1;
  if (rscale) return;  // non-Gregorian calendars are not supported
  // libical 3.0 reads outside its week table for a negative BYWEEKNO beyond the weeks of a
  // year (-53 in a 52-week year); such rules are left unexpanded.
  for (int i = 0; i < ICAL_BY_WEEKNO_SIZE && r.by_week_no[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
    if (r.by_week_no[i] < 0) return;
  const std::int64_t start = dtstart.wall;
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
    const int weekStart =
        (r.week_start >= ICAL_SUNDAY_WEEKDAY && r.week_start <= ICAL_SATURDAY_WEEKDAY)
            ? r.week_start - 1
            : 1;
    const std::int64_t startDay = floorDiv(start, secondsPerDay);
    std::vector<int> offsets;
    bool plain = true;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      if (icalrecurrencetype_day_position(r.by_day[i]) != 0) plain = false;
      const int weekday = icalrecurrencetype_day_day_of_week(r.by_day[i]) - 1;
      offsets.push_back((weekday - weekStart + 7) % 7);
    }
    const int startOffset = (weekdayFromDays(startDay) - weekStart + 7) % 7;
    if (offsets.empty()) offsets.push_back(startOffset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    const bool startMatches =
        std::find(offsets.begin(), offsets.end(), startOffset) != offsets.end();
    // With DTSTART off the rule's days, COUNT is read differently by different programs; that
    // case is left to libical. Without COUNT the days on or after DTSTART are the answer.
    if (plain && (startMatches || r.count == 0)) {
      expandWeekly(r, start, offsets, weekStart, fromWall, end, budget, starts);
      return;
    }
  }
  if ((r.freq == ICAL_MONTHLY_RECURRENCE || r.freq == ICAL_YEARLY_RECURRENCE) &&
      isEmptyList(r.by_day)) {
    const bool onlyMonthDay = isEmptyList(r.by_second) && isEmptyList(r.by_minute) &&
                              isEmptyList(r.by_hour) && isEmptyList(r.by_year_day) &&
                              isEmptyList(r.by_week_no) && isEmptyList(r.by_month) &&
                              isEmptyList(r.by_set_pos);
    const bool oneDay =
        isEmptyList(r.by_month_day) || (r.by_month_day[0] >= 1 && r.by_month_day[0] <= 31 &&
                                        r.by_month_day[1] == ICAL_RECURRENCE_ARRAY_MAX);
    const bool monthly = r.freq == ICAL_MONTHLY_RECURRENCE;
    if (onlyMonthDay && (monthly ? oneDay : isEmptyList(r.by_month_day))) {
      const int day = isEmptyList(r.by_month_day)
                          ? civilFromDays(floorDiv(start, secondsPerDay)).day
                          : r.by_month_day[0];
      expandMonthly(r, start, day, r.interval * (monthly ? 1 : 12), fromWall, end, budget, starts);
      return;
    }
  }
  expandWithLibical(r, start, dtstart.isDate, frame, fromWall, end, budget, starts);
}

}  // namespace calendar_linux
