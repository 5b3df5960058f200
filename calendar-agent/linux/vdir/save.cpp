/*
 * Turns a new event into iCalendar text and stores it as one file of a calendar directory.
 * saveItem first has planItem check the dates and the rule, so a refused event touches no disk,
 * then newItemText renders the plan under a fresh UID. The text goes to a hidden temporary file
 * that is synced before link() gives it its final name, and ensureDefaultCalendar uses the same
 * pattern for a calendar's display name. Errors travel back as finished sentences rather than
 * exceptions, so errno has to be captured before any cleanup call can change it.
 */
#include "save.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libical/ical.h>

#include "civil.h"
#include "host_watch.h"
#include "ics_text.h"
#include "paths.h"
#include "vdir.h"
#include "zones.h"

#include "../../src/platform.h"

namespace calendar_linux {
namespace {

constexpr const char* failurePrefix = "Could not save the event: ";
// The instants that iCalendar's four-digit years can carry.
constexpr std::int64_t earliestInstant = daysFromCivil(1, 1, 1) * secondsPerDay + 2 * secondsPerDay;
// About two days are left free at each end of the range, so that a local time, which lies less
// than a day from UTC, still has a year from 1 to 9999.
constexpr std::int64_t latestInstant = daysFromCivil(9999, 12, 30) * secondsPerDay;

std::string failure(int error, const std::string& path) {
  return failurePrefix + std::string(std::strerror(error)) + " (" + path + ")";
}

// write() may take only part of the bytes, so the loop goes on with the rest. On false, errno
// holds the reason.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, and callers report errno, so one is supplied here.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Holds for 0 to 99 only: 7 gives "07", while 100 would give a character that is no digit.
std::string two(int v) {
  return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
}

std::string wallText(std::int64_t wall) {
  const CivilTime c = civilFromWall(wall);
  std::string year = std::to_string(c.date.year);
  // Pads the year to four digits, so year 33 becomes "0033". The min keeps the unsigned
  // subtraction from wrapping round if the year is longer.
  year.insert(0, 4 - std::min<std::size_t>(4, year.size()), '0');
  return year + two(c.date.month) + two(c.date.day) + "T" + two(c.hour) + two(c.minute) +
         two(c.second);
}

// Creates `name` in the directory with the content unless it exists; never replaces it.
bool createExclusively(const std::string& directory, const std::string& name,
                       const std::string& content) {
  // The leading dot hides the file from calendar listings, and the random part keeps agents
  // working at the same time from sharing a temporary file.
  const std::string temporary = directory + "/." + name + "." + platform::randomUuid();
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, content) && fsync(fd) == 0;
  close(fd);
  // EEXIST counts as success: another agent made the file first, and its content stays.
  const bool linked = written && (link(temporary.c_str(), (directory + "/" + name).c_str()) == 0 ||
                                  errno == EEXIST);
  unlink(temporary.c_str());
  return linked;
}

// Makes a new name in the directory durable, which fsync on the file alone does not promise.
// Failure is ignored, since the item is already in place by then.
void syncDirectory(const std::string& directory) {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

std::optional<std::string> ensureDefaultCalendar(const std::string& root) {
  if (auto names = calendarNames(root); !names.empty()) return names.front();
  const std::string personal = root + "/personal";
  const auto hold = holdOffHostEnd();  // a new calendar comes with its name
  if (!makeDirectories(root)) return std::nullopt;
  // EEXIST is no failure here, because another agent may have just made the directory. It may also
  // mean a plain file of that name, hence the S_ISDIR check below.
  if (mkdir(personal.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  if (stat(personal.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    createExclusively(personal, "displayname", "Personal");
  // Listed again instead of assuming "personal": another agent may have added a calendar that
  // sorts before it, and all callers should settle on the first name.
  auto names = calendarNames(root);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::optional<WrittenZone> localZoneForWriting() {
  const auto name = localZoneName();
  if (!name) return std::nullopt;
  icaltimezone* zone = systemZone(*name);
  // UTC needs no VTIMEZONE; with nothing returned, itemText writes times with a "Z".
  if (zone == nullptr || zone == icaltimezone_get_utc_timezone()) return std::nullopt;
  icalcomponent* component = icaltimezone_get_component(zone);
  if (component == nullptr) return std::nullopt;
  // The component belongs to the zone, so the TZID is changed on a copy.
  icalcomponent* copy = icalcomponent_new_clone(component);
  if (copy == nullptr) return std::nullopt;
  // The TZID in the VTIMEZONE must equal the one itemText puts on DTSTART and DTEND, or readers
  // cannot match them.
  if (icalproperty* tzid = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
    icalproperty_set_tzid(tzid, name->c_str());
  // The _r variant hands over its buffer, which is freed below once copied.
  char* text = icalcomponent_as_ical_string_r(copy);
  icalcomponent_free(copy);
  if (text == nullptr) return std::nullopt;
  WrittenZone written{*name, text};
  std::free(text);
  return written;
}

RuleText ruleText(const store::RecurrenceRule& rule) {
  static constexpr const char* weekdays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  std::string value;
  if (rule.frequency == store::frequencyDaily) {
    value = "FREQ=DAILY";
  } else if (rule.frequency == store::frequencyWeekly) {
    value = "FREQ=WEEKLY";
  } else {
    return {std::nullopt, std::string(failurePrefix) + "the repetition rule is not supported"};
  }
  // RRULE's default interval is 1, so it is written only from 2 up.
  if (rule.interval > 1) value += ";INTERVAL=" + std::to_string(rule.interval);
  if (rule.frequency == store::frequencyWeekly && !rule.daysOfTheWeek.empty()) {
    // A day named twice adds nothing; the first mention keeps its place.
    std::vector<int> days;
    for (const int day : rule.daysOfTheWeek) {
      // Days run from 1 for Sunday to 7 for Saturday. The check also guards the table index below:
      // {2, 4, 2} ends as "BYDAY=MO,WE".
      if (day < 1 || day > 7)
        return {std::nullopt,
                std::string(failurePrefix) + "the repetition rule names an unknown weekday"};
      if (std::find(days.begin(), days.end(), day) == days.end()) days.push_back(day);
    }
    value += ";BYDAY=";
    for (std::size_t i = 0; i < days.size(); ++i) {
      if (i > 0) value += ',';
      value += weekdays[days[i] - 1];
    }
  }
  return {value, std::nullopt};
}

std::string itemText(const std::string& uid, const std::string& title, std::int64_t start,
                     std::int64_t end, const std::optional<std::string>& rule,
                     const std::optional<WrittenZone>& zone, std::int64_t stamp) {
  std::string text =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Companion//calendar-agent//EN\r\n";
  // The UTC form stands unless both times survive the trip through the local zone; start and end
  // are switched together, never one alone.
  std::string dtstart = "DTSTART:" + wallText(start) + "Z";
  std::string dtend = "DTEND:" + wallText(end) + "Z";
  if (zone) {
    const TimeFrame frame{TimeFrame::Kind::zone, systemZone(zone->tzid)};
    const auto startWall = frame.zone ? wallFromInstant(start, frame) : std::nullopt;
    const auto endWall = frame.zone ? wallFromInstant(end, frame) : std::nullopt;
    // A local time that reads back as another instant (the repeated hour when clocks go
    // back) is written in UTC instead.
    if (startWall && endWall && instantFromWall(*startWall, frame) == start &&
        instantFromWall(*endWall, frame) == end) {
      // Added only when the times refer to it, and ahead of the VEVENT that does.
      text += zone->vtimezone;
      dtstart = "DTSTART;TZID=" + zone->tzid + ":" + wallText(*startWall);
      dtend = "DTEND;TZID=" + zone->tzid + ":" + wallText(*endWall);
    }
  }
  text += "BEGIN:VEVENT\r\n";
  text += foldedLine("UID:" + uid);
  text += foldedLine("DTSTAMP:" + wallText(stamp) + "Z");
  text += foldedLine(dtstart);
  text += foldedLine(dtend);
  text += foldedLine("SUMMARY:" + escapeText(title));
  if (rule) text += foldedLine("RRULE:" + *rule);
  text += "END:VEVENT\r\nEND:VCALENDAR\r\n";
  return text;
}

ItemPlan planItem(const store::NewEvent& event) {
  ItemPlan plan;
  // NaN compares false with everything, so the range tests alone would let it through.
  if (!std::isfinite(event.startDate) || !std::isfinite(event.endDate) ||
      event.startDate < static_cast<double>(earliestInstant) ||
      event.endDate > static_cast<double>(latestInstant)) {
    plan.error = std::string(failurePrefix) + "its date is outside the years 1 to 9999";
    return plan;
  }
  // floor rounds towards the past on both sides of the epoch: -0.5 becomes -1, where a bare cast
  // would give 0.
  plan.start = static_cast<std::int64_t>(std::floor(event.startDate));
  // An end before the start is raised to it, giving an event of no length: 100.2 to 99.9 becomes
  // 100 to 100.
  plan.end = std::max(plan.start, static_cast<std::int64_t>(std::floor(event.endDate)));
  if (event.recurrenceRule) {
    RuleText r = ruleText(*event.recurrenceRule);
    plan.error = r.error;
    plan.rule = r.value;
  }
  return plan;
}

std::string newItemText(const std::string& uid, const store::NewEvent& event,
                        const ItemPlan& plan) {
  const auto stamp = static_cast<std::int64_t>(std::floor(platform::currentInstant()));
  return itemText(uid, event.title, plan.start, plan.end, plan.rule, localZoneForWriting(),
                  stamp);
}

std::optional<std::string> saveItem(const std::string& directory, const store::NewEvent& event) {
  const ItemPlan plan = planItem(event);
  if (plan.error) return plan.error;
  struct stat st {};
  if (stat(directory.c_str(), &st) != 0) return failure(errno, directory);
  if (!S_ISDIR(st.st_mode)) return failure(ENOTDIR, directory);
  // Only a name already taken leads to another attempt, with a new UID and therefore new text;
  // other errors return at once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const std::string uid = platform::randomUuid();
    const std::string path = directory + "/" + uid + ".ics";
    const std::string temporary = directory + "/." + uid + ".ics.tmp";
    const std::string text = newItemText(uid, event, plan);
    // The item appears whole or not at all, and no temporary file is left behind.
    const auto hold = holdOffHostEnd();
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return failure(errno, directory);
    bool ok = writeAll(fd, text) && fsync(fd) == 0;
    // Saved before close() and unlink() can overwrite it; it means something only when ok is
    // false.
    int error = errno;
    // close() can report a write that failed late, but an earlier error takes precedence.
    if (close(fd) != 0 && ok) {
      ok = false;
      error = errno;
    }
    if (!ok) {
      unlink(temporary.c_str());
      return failure(error, path);
    }
    // link() refuses to replace an existing item, unlike rename().
    const bool linked = link(temporary.c_str(), path.c_str()) == 0;
    error = errno;
    // The temporary name goes whether or not the link succeeded; after success the item's own name
    // keeps the content.
    unlink(temporary.c_str());
    if (linked) {
      syncDirectory(directory);
      return std::nullopt;
    }
    if (error != EEXIST) return failure(error, path);
  }
  return std::string(failurePrefix) + "no unused item name was found (" + directory + ")";
}

}  // namespace calendar_linux
