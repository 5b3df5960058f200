// The one-item reader: recurrence expansion, time zones, titles, and bounds on hostile input.
#include <gtest/gtest.h>

#include <libical/ical.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "ics_item.h"
#include "recurrence.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// GCC announces AddressSanitizer by this macro. The define turns on the leak check at the end of
// FuzzSeedsReadWithoutLeaks.
#define ITEM_TESTS_CHECK_LEAKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
// Clang's way of announcing it. The test sits in an inner #if because a preprocessor without
// __has_feature could not parse the call in the same condition.
#define ITEM_TESTS_CHECK_LEAKS 1
#endif
#endif

namespace {

using calendar_linux::Occurrence;
using calendar_linux::occurrencesOfItem;
using calendar_linux::occurrencesOfItemFully;
using namespace calendar_test;

// Floating and all-day values are read in the user's zone, so the expected instants below hold
// only with this one set: 09:00 on 5 January is 08:00 UTC.
class ItemReading : public ::testing::Test {
 protected:
  void SetUp() override { useLocalZone("Europe/Berlin"); }
};

// Keeps the reader's order, so the comparisons below check sorting as well as the instants. Ends,
// titles and uids are not part of them.
std::vector<double> starts(const std::vector<Occurrence>& os) {
  std::vector<double> out;
  for (const auto& o : os) out.push_back(o.start);
  return out;
}

// The window takes in an occurrence that ends after windowStart and starts before windowEnd. One
// that ends exactly at the start or starts exactly at the end is left out, as the overlap cases
// show.
struct ExpansionCase {
  const char* name;
  std::string lines;  // the VEVENT's properties
  double windowStart;
  double windowEnd;
  std::vector<double> expected;
};

TEST_F(ItemReading, ExpandsRecurrencesAndTimeZones) {
  const double jan5 = utc(2026, 1, 5);
  // Wall-clock rules keep local time, so a daily 09:00 in Berlin goes from 08:00 UTC on 28 March
  // to 07:00 UTC on the 29th. Interval rules stay tied to DTSTART and not to the window: 5 January
  // 2026 begins 52,704 hours after 1 January 2020, and the next multiple of 5 is 52,705, hence
  // 01:00, 06:00 and 11:00.
  const std::vector<ExpansionCase> cases = {
      {"UTC single",
       "DTSTART:20260105T090000Z\r\nDTEND:20260105T100000Z\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 5, 9)}},
      {"TZID from the system zoneinfo",
       "DTSTART;TZID=Europe/Berlin:20260105T090000\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 5, 8)}},
      {"TZID America/New_York",
       "DTSTART;TZID=America/New_York:20260705T090000\r\n",
       utc(2026, 7, 5),
       utc(2026, 7, 6),
       {utc(2026, 7, 5, 13)}},
      {"floating in the local zone",
       "DTSTART:20260105T090000\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 5, 8)}},
      {"all-day at local midnight",
       "DTSTART;VALUE=DATE:20260105\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 4, 23)}},
      {"COUNT",
       "DTSTART:20260105T090000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n",
       jan5,
       utc(2026, 2, 1),
       {utc(2026, 1, 5, 9), utc(2026, 1, 6, 9), utc(2026, 1, 7, 9)}},
      {"UNTIL inclusive",
       "DTSTART:20260105T090000Z\r\nRRULE:FREQ=DAILY;UNTIL=20260107T090000Z\r\n",
       jan5,
       utc(2026, 2, 1),
       {utc(2026, 1, 5, 9), utc(2026, 1, 6, 9), utc(2026, 1, 7, 9)}},
      {"EXDATE with TZID",
       "DTSTART;TZID=Europe/Berlin:20260105T100000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
       "EXDATE;TZID=Europe/Berlin:20260106T100000\r\n",
       jan5,
       utc(2026, 2, 1),
       {utc(2026, 1, 5, 9), utc(2026, 1, 7, 9)}},
      {"RDATE list and period",
       "DTSTART:20260105T090000Z\r\nDTEND:20260105T091500Z\r\n"
       "RDATE:20260110T090000Z,20260112T090000Z\r\n"
       "RDATE;VALUE=PERIOD:20260114T120000Z/PT1H\r\n",
       jan5,
       utc(2026, 2, 1),
       {utc(2026, 1, 5, 9), utc(2026, 1, 10, 9), utc(2026, 1, 12, 9), utc(2026, 1, 14, 12)}},
      {"weekly BYDAY with interval",
       "DTSTART:20260105T090000Z\r\nRRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH\r\n",
       jan5,
       utc(2026, 1, 25),
       {utc(2026, 1, 5, 9), utc(2026, 1, 8, 9), utc(2026, 1, 19, 9), utc(2026, 1, 22, 9)}},
      {"monthly by weekday position (libical path)",
       "DTSTART:20260106T090000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=1TU\r\n",
       utc(2026, 2, 1),
       utc(2026, 4, 1),
       {utc(2026, 2, 3, 9), utc(2026, 3, 3, 9)}},
      {"daily across the spring DST change keeps 09:00 local",
       "DTSTART;TZID=Europe/Berlin:20260327T090000\r\nRRULE:FREQ=DAILY\r\n",
       utc(2026, 3, 28),
       utc(2026, 3, 31),
       {utc(2026, 3, 28, 8), utc(2026, 3, 29, 7), utc(2026, 3, 30, 7)}},
      {"floating daily across the autumn DST change",
       "DTSTART:20261023T090000\r\nRRULE:FREQ=DAILY\r\n",
       utc(2026, 10, 24),
       utc(2026, 10, 27),
       {utc(2026, 10, 24, 7), utc(2026, 10, 25, 8), utc(2026, 10, 26, 8)}},
      {"all-day daily across DST",
       "DTSTART;VALUE=DATE:20260327\r\nRRULE:FREQ=DAILY;COUNT=4\r\n",
       utc(2026, 3, 27),
       utc(2026, 4, 1),
       {utc(2026, 3, 26, 23), utc(2026, 3, 27, 23), utc(2026, 3, 28, 23), utc(2026, 3, 29, 22)}},
      {"ten-year-old daily event",
       "DTSTART:20160105T090000Z\r\nRRULE:FREQ=DAILY\r\n",
       jan5,
       utc(2026, 1, 7, 12),
       {utc(2026, 1, 5, 9), utc(2026, 1, 6, 9), utc(2026, 1, 7, 9)}},
      {"old hourly event with interval",
       "DTSTART:20200101T000000Z\r\nRRULE:FREQ=HOURLY;INTERVAL=5\r\n",
       utc(2026, 1, 5, 0),
       utc(2026, 1, 5, 12),
       {utc(2026, 1, 5, 1), utc(2026, 1, 5, 6), utc(2026, 1, 5, 11)}},
      {"overlap: started before the window, ends inside",
       "DTSTART:20260104T230000Z\r\nDTEND:20260105T010000Z\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 4, 23)}},
      {"overlap: ends exactly at the window start",
       "DTSTART:20260104T230000Z\r\nDTEND:20260105T000000Z\r\n",
       jan5,
       utc(2026, 1, 6),
       {}},
      {"overlap: starts exactly at the window end",
       "DTSTART:20260106T000000Z\r\n",
       jan5,
       utc(2026, 1, 6),
       {}},
      {"DURATION",
       "DTSTART:20260104T230000Z\r\nDURATION:PT2H\r\n",
       jan5,
       utc(2026, 1, 6),
       {utc(2026, 1, 4, 23)}},
      {"no DTSTART", "SUMMARY:x\r\n", jan5, utc(2026, 1, 6), {}},
      {"an invalid rule still lists DTSTART",
       "DTSTART:20260105T090000Z\r\nRRULE:FREQ=SOMETIMES\r\n",
       jan5,
       utc(2026, 1, 9),
       {utc(2026, 1, 5, 9)}},
  };
  for (const auto& c : cases) {
    const std::string text = calendar(event("UID:u\r\n" + c.lines));
    EXPECT_EQ(starts(occurrencesOfItem(text, c.windowStart, c.windowEnd)), c.expected) << c.name;
    // Both readings are held to the written list and not just to each other, so an error that they
    // share would still show.
    EXPECT_EQ(starts(occurrencesOfItemFully(text, c.windowStart, c.windowEnd)), c.expected)
        << c.name << " (without the pre-check)";
  }
}

TEST_F(ItemReading, OverridesReplaceTheirOccurrence) {
  // The rule gives 09:00 in Berlin, 08:00 UTC, on 5 to 9 January. The first override takes away
  // the 6th and adds 17:00 UTC on the 9th; the second takes away the 7th and lands in 2027. That
  // leaves the 5th, 8th and 9th and the moved one.
  const std::string text = calendar(
      event("UID:standup\r\nSUMMARY:Stand-up\r\nDTSTART;TZID=Europe/Berlin:20260105T090000\r\n"
            "DTEND;TZID=Europe/Berlin:20260105T091500\r\nRRULE:FREQ=DAILY;COUNT=5\r\n") +
      // Moved from the 6th to the evening of the 9th (outside the rule's days), renamed.
      event("UID:standup\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260106T090000\r\n"
            "SUMMARY:Moved stand-up\r\nDTSTART:20260109T170000Z\r\nDTEND:20260109T171500Z\r\n") +
      // Moved out of the window entirely.
      event("UID:standup\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260107T090000\r\n"
            "DTSTART:20270101T090000Z\r\n"));
  const auto os = occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 12));
  // A fatal check, because the lines below index the list up to its fourth entry.
  ASSERT_EQ(starts(os), (std::vector<double>{utc(2026, 1, 5, 8), utc(2026, 1, 8, 8),
                                             utc(2026, 1, 9, 8), utc(2026, 1, 9, 17)}));
  // The list is sorted by start, so the moved occurrence comes last although it stands for the
  // rule's second date. The one before it shows that the override's title does not spread to the
  // rest of the series.
  EXPECT_EQ(os[3].title, "Moved stand-up");
  EXPECT_EQ(os[2].title, "Stand-up");
  for (const auto& o : os) EXPECT_EQ(o.uid, "standup");
}

TEST_F(ItemReading, ResolvesZonesDefinedInTheFileWhenTheSystemLacksThem) {
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:Custom Plus Three\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const std::string text =
      calendar(zone + event("UID:z\r\nDTSTART;TZID=Custom Plus Three:20260105T090000\r\n"));
  // The zone is three hours ahead all year, so 09:00 is 06:00 UTC. Read in the local zone it would
  // be 08:00.
  EXPECT_EQ(starts(occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 6))),
            std::vector<double>{utc(2026, 1, 5, 6)});
  // A system zone wins over a one-year VTIMEZONE of the same name written into the file.
  const std::string wrong =
      "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
      "TZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  const std::string text2 =
      calendar(wrong + event("UID:z\r\nDTSTART;TZID=Europe/Berlin:20260105T090000\r\n"));
  // The file's own +0500 would give 04:00 UTC; the system's Berlin gives 08:00.
  EXPECT_EQ(starts(occurrencesOfItem(text2, utc(2026, 1, 5), utc(2026, 1, 6))),
            std::vector<double>{utc(2026, 1, 5, 8)});
}

TEST_F(ItemReading, KeepsUidAndTitleAsWritten) {
  // An absent property and an empty one are different answers: no value for the first, an empty
  // string for the second.
  struct Case {
    std::string lines;
    std::optional<std::string> uid;
    std::optional<std::string> title;
  };
  // Blanks around a value belong to it. Unfolding joins "ti" and "tle" without a gap, since the
  // blank that begins the next line is part of the fold. A byte that is not UTF-8 becomes U+FFFD,
  // and the text around it is kept.
  const std::vector<Case> cases = {
      {"UID: spaced uid \r\nSUMMARY:   padded   \r\n", " spaced uid ", "   padded   "},
      {"UID:a\r\nSUMMARY:\r\n", "a", ""},
      {"UID:a\r\nSUMMARY:Lunch\\, then\\; a \\\\ walk\\nlater\r\n", "a",
       "Lunch, then; a \\ walk\nlater"},
      {"UID:a\r\nSUMMARY:folded ti\r\n tle\r\n", "a", "folded title"},
      {"summary:lower-case names\r\n", std::nullopt, "lower-case names"},
      {"UID:a\r\nSUMMARY:bad \xff bytes\r\n", "a", "bad \xEF\xBF\xBD bytes"},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // DTSTART is added to each case, so that even the one without other properties gives an
    // occurrence to look at.
    const auto os = occurrencesOfItem(calendar(event(c.lines + "DTSTART:20260105T090000Z\r\n")),
                                      utc(2026, 1, 5), utc(2026, 1, 6));
    ASSERT_EQ(os.size(), 1u) << c.lines;
    EXPECT_EQ(os[0].uid, c.uid) << c.lines;
    EXPECT_EQ(os[0].title, c.title) << c.lines;
  }
}

TEST_F(ItemReading, HostileItemsAreAnsweredWithinBounds) {
  // The four digits after T09 run from 1000 to 5999 and then start again, so the 30,000 values
  // hold many duplicates and also impossible times such as T091060Z. The event has no DTSTART.
  std::string manyDates = "RDATE:20260105T090000Z";
  for (int i = 0; i < 30000; ++i)
    manyDates += ",20260105T09" + std::to_string(1000 + i % 5000).substr(0, 4) + "Z";
  // Ten thousand components are opened and none is closed, which would exhaust the stack of a
  // reader that recursed without a limit.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "BEGIN:X\r\n";
  // The order matters, as items[8] is read again below. The binary item is given its length, 18,
  // because it starts with a NUL at which a plain C string would end; its literal is split so that
  // \x02 does not take in the B and E of BEGIN as hex digits.
  const std::vector<std::string> items = {
      "",
      "not iCalendar at all",
      std::string("\0\x01\x02"
                  "BEGIN:VEVENT\0\r\n",
                  18),
      calendar(event("DTSTART:20260105T090000Z\r\nRRULE:FREQ=SECONDLY\r\n")),
      calendar(
          event("DTSTART:20200105T090000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n")),
      calendar(event("DTSTART:20200105T090000Z\r\nRRULE:FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30\r\n")),
      calendar(
          event("DTSTART:20200105T090000Z\r\nRRULE:FREQ=MINUTELY;BYYEARDAY=366;BYMONTH=1\r\n")),
      calendar(event("DTSTART:00010105T090000Z\r\nRRULE:FREQ=DAILY;COUNT=999999999;BYMONTH=2;"
                     "BYMONTHDAY=30\r\n")),
      calendar(event("DTSTART:20260105T090000Z\r\nRRULE:FREQ=MINUTELY;COUNT=2000000000\r\n")),
      calendar(event(manyDates + "\r\n")),
      // libical 3.0 reads out of bounds on this one.
      calendar(event("DTSTART:19000101T000000\r\nRRULE:FREQ=YEARLY;BYWEEKNO=31,-53\r\n")),
      calendar(deep + event("DTSTART:20260105T090000Z\r\n")),
      calendar(
          event("DTSTART:99991231T235959Z\r\nDTEND:00010101T000000Z\r\nRRULE:FREQ=YEARLY\r\n")),
      calendar(event("DTSTART;TZID=Europe/Berlin:99991231T235959\r\nRRULE:FREQ=DAILY\r\n")),
  };
  for (const auto& text : items) {
    // For most items the test asks just for a bounded, sorted answer in reasonable time, not for
    // particular occurrences.
    const auto os = occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 19));
    EXPECT_LE(os.size(), calendar_linux::maximumOccurrencesPerItem);
    EXPECT_TRUE(std::is_sorted(os.begin(), os.end(), [](const Occurrence& a, const Occurrence& b) {
      return a.start < b.start;
    }));
  }
  // A minutely rule is cut to its earliest occurrences, which are the ones an import lists.
  const auto minutely = occurrencesOfItem(items[8], utc(2026, 1, 5), utc(2026, 1, 19));
  ASSERT_EQ(minutely.size(), calendar_linux::maximumOccurrencesPerItem);
  EXPECT_EQ(minutely.front().start, utc(2026, 1, 5, 9));
  EXPECT_EQ(minutely[1].start, utc(2026, 1, 5, 9, 1));
}

// Every seed of the item fuzzer, findings included, read over the fuzzer's two windows: no
// crash, and under the sanitizers nothing left allocated (a rule with RSCALE and no FREQ once
// kept its RSCALE text).
TEST_F(ItemReading, FuzzSeedsReadWithoutLeaks) {
  int seeds = 0;
  // The directory's path comes from the build as a macro. Each seed is read over two weeks and
  // over three centuries, since a long window leads to far more expansion.
  for (const auto& entry : std::filesystem::directory_iterator(ICS_ITEM_SEEDS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(file), {}};
    for (const auto& [from, to] : {std::pair{utc(2026, 1, 1), utc(2026, 1, 15)},
                                   std::pair{utc(1900, 1, 1), utc(2200, 1, 1)}}) {
      const auto os = occurrencesOfItem(text, from, to);
      EXPECT_LE(os.size(), calendar_linux::maximumOccurrencesPerItem) << entry.path();
    }
    ++seeds;
  }
  // An empty seed directory would pass the loop without testing anything.
  EXPECT_GT(seeds, 0);
  // All four rules are refused, which leaves DTSTART alone. Had the daily one been accepted, the
  // window would hold 14 occurrences.
  const std::vector<std::string> rules = {"RSCALE=GREGORIAN;COUNT=3", "RSCALE=X;FREQ=DAILY",
                                          "RSCALE=X;FREQ=DAILY;COUNT=-1", "RSCALE=X;RSCALE=Y"};
  for (const auto& rule : rules)
    EXPECT_EQ(
        occurrencesOfItem(calendar(event("DTSTART:20260105T090000Z\r\nRRULE:" + rule + "\r\n")),
                          utc(2026, 1, 5), utc(2026, 1, 19))
            .size(),
        1u)
        << rule;
#ifdef ITEM_TESTS_CHECK_LEAKS
  // The check covers the whole process up to here, so a leak from an earlier test in the same run
  // is reported here too. It returns nonzero on a leak and lets the process go on.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the reader leaked; see the report above";
#endif
}

// Past a query's wall-clock allowance, reading fails as a whole rather than answering less.
TEST_F(ItemReading, ReadingPastTheQueryDeadlineFails) {
  const std::string text = calendar(
      event("UID:d\r\nDTSTART:20250105T090000Z\r\nRDATE:20260106T120000Z\r\nRRULE:FREQ=DAILY\r\n"));
  // A deadline already past makes the result independent of the machine's speed.
  const auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  EXPECT_THROW(occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 7), past),
               calendar_linux::QueryTimeLimitReached);
  // The same item without a deadline gives its occurrences, so the exception above came from the
  // deadline and not from the item. The RDATE at 12:00 is sorted in among the rule's dates.
  EXPECT_EQ(starts(occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 7))),
            (std::vector<double>{utc(2026, 1, 5, 9), utc(2026, 1, 6, 9), utc(2026, 1, 6, 12)}));
}

// The pre-check that skips items far from the window must never change an answer.
TEST_F(ItemReading, PreCheckAgreesWithTheFullReading) {
  // The fixed seed gives the same items on every run of a build, and a failure prints the item's
  // text, so it can be repeated.
  std::mt19937 random(7);
  // Gives 0 to n - 1, so n must be above zero. pick(5) == 0 is true about once in five.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const char* zones[] = {"", ";TZID=Europe/Berlin", ";TZID=America/New_York", ";TZID=Asia/Kolkata"};
  for (int i = 0; i < 3000; ++i) {
    char date[32];
    // Days stop at 28, so every date from 1 January to 28 February is a real one.
    std::snprintf(date, sizeof date, "2026%02d%02d", 1 + pick(2), 1 + pick(28));
    std::string lines = "UID:r" + std::to_string(i) + "\r\n";
    const bool allDay = pick(5) == 0;
    if (allDay) {
      lines += std::string("DTSTART;VALUE=DATE:") + date + "\r\n";
    } else {
      char time[16];
      std::snprintf(time, sizeof time, "T%02d%02d00", pick(24), pick(4) * 15);
      // About a quarter of the times end in Z, some of them together with a TZID, so both readings
      // must also agree on which of the two counts.
      lines += std::string("DTSTART") + zones[pick(4)] + ":" + date + time +
               (pick(4) == 0 ? "Z" : "") + "\r\n";
      // Up to 30 hours, so an event can begin one or two days before the window and still reach
      // into it.
      if (pick(2)) lines += "DURATION:PT" + std::to_string(1 + pick(30)) + "H\r\n";
    }
    if (pick(8) == 0) lines += "RRULE:FREQ=WEEKLY;COUNT=" + std::to_string(1 + pick(6)) + "\r\n";
    const std::string text = calendar(event(lines));
    // The window starts between 10 January 00:00 and 11 January 23:00 and lasts 1 to 14 days.
    // Items therefore fall before, across and after it, and those near its edges are where a wrong
    // pre-check would lose one.
    const double windowStart = utc(2026, 1, 10) + pick(48) * 3600.0;
    const double windowEnd = windowStart + (1 + pick(14)) * 86400.0;
    EXPECT_EQ(starts(occurrencesOfItem(text, windowStart, windowEnd)),
              starts(occurrencesOfItemFully(text, windowStart, windowEnd)))
        << text;
  }
}

// The arithmetic paths for plain rules against libical's own iterator.
TEST_F(ItemReading, PlainRulesMatchLibicalIteration) {
  const char* rules[] = {"FREQ=DAILY",
                         "FREQ=DAILY;INTERVAL=3",
                         "FREQ=DAILY;COUNT=40",
                         "FREQ=HOURLY;INTERVAL=7;COUNT=500",
                         "FREQ=MINUTELY;INTERVAL=45",
                         "FREQ=WEEKLY",
                         "FREQ=WEEKLY;BYDAY=MO,WE,FR",
                         "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU",
                         "FREQ=WEEKLY;INTERVAL=3;BYDAY=TU,SA,TH;WKST=SU;COUNT=30",
                         "FREQ=WEEKLY;BYDAY=TU,FR;UNTIL=20260301T000000Z",
                         "FREQ=MONTHLY",
                         "FREQ=MONTHLY;INTERVAL=5",
                         "FREQ=MONTHLY;COUNT=7",
                         "FREQ=MONTHLY;BYMONTHDAY=31",
                         "FREQ=MONTHLY;BYMONTHDAY=30;COUNT=9",
                         "FREQ=MONTHLY;BYMONTHDAY=2;INTERVAL=2",
                         "FREQ=YEARLY",
                         "FREQ=YEARLY;INTERVAL=3",
                         "FREQ=YEARLY;COUNT=4"};
  // A Tuesday, the last day of a long month, and a leap day.
  const char* dtstarts[] = {"20250902T103000Z", "20250131T083000Z", "20160229T120000Z"};
  const calendar_linux::TimeFrame utcFrame{calendar_linux::TimeFrame::Kind::utc, nullptr};
  // The range starts months or years after each DTSTART, so the arithmetic has to jump ahead and
  // still keep interval and COUNT in step.
  const std::int64_t from = static_cast<std::int64_t>(utc(2026, 1, 20));
  // The range takes in 29 February 2028, so yearly rules from the leap day have a date to find.
  // With INTERVAL=3 that is the fourth step of three years after 2016.
  const std::int64_t farEnd = static_cast<std::int64_t>(utc(2028, 4, 10));
  for (const char* dtstartText : dtstarts) {
    const icaltimetype dt = icaltime_from_string(dtstartText);
    const std::int64_t dtstart =
        static_cast<std::int64_t>(utc(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second));
    for (const char* rule : rules) {
      // Rules finer than a day get a range that fits the step budget.
      const bool subDaily = std::string_view(rule).starts_with("FREQ=HOURLY") ||
                            std::string_view(rule).starts_with("FREQ=MINUTELY");
      // Twenty days at 45 minutes are 640 steps; up to 2028 it would be many thousands.
      const std::int64_t to = subDaily ? from + 20 * 86400 : farEnd;
      // A new budget for each rule, so that one rule's steps are not charged to the next.
      calendar_linux::ExpansionBudget budget;
      std::vector<std::int64_t> ours;
      calendar_linux::expandRule(rule, {dtstart, false, true}, utcFrame, from, to, budget, ours);

      std::vector<std::int64_t> theirs;
      icalrecurrencetype r = icalrecurrencetype_from_string(rule);
      icalrecur_iterator* it = icalrecur_iterator_new(r, dt);
      // The cap ends the loop should the iterator go on without passing the range. The longest
      // real case, 45 minutes from February 2016 to February 2026, takes about 116,000 steps.
      for (int n = 0; n < 200000; ++n) {
        const icaltimetype t = icalrecur_iterator_next(it);
        // libical returns the null time once COUNT or UNTIL has ended the rule.
        if (icaltime_is_null_time(t)) break;
        const auto wall =
            calendar_linux::wallFromCivil({{t.year, t.month, t.day}, t.hour, t.minute, t.second});
        // A start equal to either end is kept. This happens: from 12:00, sixteen steps of 45
        // minutes reach midnight, where both from and to lie, so expandRule must include both ends
        // as well.
        if (wall > to) break;
        if (wall >= from) theirs.push_back(wall);
      }
      icalrecur_iterator_free(it);
      EXPECT_EQ(ours, theirs) << rule << " from " << dtstartText;
    }
  }
}

// Rules outside the arithmetic paths run in a child process limited by its own CPU time. A
// rule that makes libical search without end is stopped by it, and the item keeps its
// DTSTART; a child that waits without using the processor, as one does on a busy machine,
// is never stopped.
volatile unsigned spins = 0;
// The write to a volatile variable keeps the compiler from dropping a loop without other effects.
// It uses processor time until the limit stops the child.
void spinForever() {
  while (true) spins = spins + 1;
}
// Sleeps for 300 ms, six times the 50 ms allowed below, while using next to no processor time. A
// limit on elapsed time would stop this child.
void waitOffProcessor() { usleep(300'000); }

TEST_F(ItemReading, LibicalChildrenAreLimitedByTheirCpuTimeOnly) {
  const calendar_linux::TimeFrame utcFrame{calendar_linux::TimeFrame::Kind::utc, nullptr};
  const auto from = static_cast<std::int64_t>(utc(2026, 1, 1));
  const auto to = static_cast<std::int64_t>(utc(2026, 4, 1));
  const calendar_linux::DateTimeValue dtstart{static_cast<std::int64_t>(utc(2026, 1, 13, 9)), false,
                                              true};
  // The second Tuesdays of January to March 2026, at 09:00 UTC. A weekday with a position is
  // outside the arithmetic paths, so this rule goes to the child.
  const std::vector<std::int64_t> secondTuesdays = {static_cast<std::int64_t>(utc(2026, 1, 13, 9)),
                                                    static_cast<std::int64_t>(utc(2026, 2, 10, 9)),
                                                    static_cast<std::int64_t>(utc(2026, 3, 10, 9))};
  // Runs the one rule under a budget whose hook is called in the child, and returns the starts
  // with the steps left, which show whether the item may expand anything further.
  const auto expand = [&](void (*inChild)(), std::chrono::milliseconds cpu) {
    calendar_linux::ExpansionBudget budget;
    budget.inChild = inChild;
    budget.childCpuLeft = cpu;
    std::vector<std::int64_t> found;
    calendar_linux::expandRule("FREQ=MONTHLY;BYDAY=2TU", dtstart, utcFrame, from, to, budget,
                               found);
    return std::pair{found, budget.stepsLeft};
  };
  // Waiting for longer than the CPU time allowed changes nothing.
  EXPECT_EQ(expand(waitOffProcessor, std::chrono::milliseconds(50)).first, secondTuesdays);
  // Spinning is stopped, and ends the item's expansion.
  const auto [spun, stepsLeft] = expand(spinForever, std::chrono::milliseconds(50));
  // expandRule gives nothing for a stopped rule, not even DTSTART. The item reader supplies that
  // one, as the slow rules below show.
  EXPECT_TRUE(spun.empty());
  // With no steps left, later rules of the same item are not expanded either, so an item with many
  // such rules does not pay the limit again for each.
  EXPECT_EQ(stepsLeft, 0);

  // Rules that make libical test every minute or hour of centuries for a day that never
  // comes, as the fuzz seeds hold, at the item's own limit.
  for (const char* rule :
       {"FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30", "FREQ=MONTHLY;BYSETPOS=-366,13"}) {
    const std::string text = calendar(
        event("UID:slow\r\nDTSTART:20200101T000000Z\r\nRRULE:" + std::string(rule) + "\r\n"));
    // The window spans three centuries, so a rule that was answered in part would show more than
    // the single DTSTART.
    EXPECT_EQ(starts(occurrencesOfItem(text, utc(1900, 1, 1), utc(2200, 1, 1))),
              std::vector<double>{utc(2020, 1, 1)})
        << rule;
  }
  // A complex rule that does answer is expanded as usual.
  const std::string monthly = calendar(
      event("UID:m\r\nDTSTART:20260113T090000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU;COUNT=3\r\n"));
  EXPECT_EQ(starts(occurrencesOfItem(monthly, utc(2026, 1, 1), utc(2026, 12, 1))),
            (std::vector<double>{utc(2026, 1, 13, 9), utc(2026, 2, 10, 9), utc(2026, 3, 10, 9)}));
}

// Each rule that libical expands costs a child process: an item has that for a few rules
// only, the first ones written, however many events it holds.
TEST_F(ItemReading, LibicalExpandsTheFirstRulesOfAnItemOnly) {
  std::string events;
  // Forty events differ in their minute, 09:00 to 09:39, so a start tells which event it came
  // from.
  for (int minute = 0; minute < 40; ++minute)
    events += event("UID:e" + std::to_string(minute) + "\r\nDTSTART:20260113T09" +
                    (minute < 10 ? "0" : "") + std::to_string(minute) +
                    "00Z\r\nRRULE:FREQ=MONTHLY;BYDAY=2TU\r\n");
  // The window is in February and the DTSTARTs are in January, so an event whose rule is not
  // expanded adds nothing. The starts left are those of the first events, in file order; the limit
  // must be below 40 for the test to show this.
  std::vector<double> expected;
  for (int minute = 0; minute < calendar_linux::maximumLibicalRulesPerItem; ++minute)
    expected.push_back(utc(2026, 2, 10, 9, minute));
  EXPECT_EQ(starts(occurrencesOfItem(calendar(events), utc(2026, 2, 1), utc(2026, 3, 1))),
            expected);
}

// A zone defined in the item whose observance repeats more often than yearly would make
// libical tabulate its changes without end; it is not used, and the value is read in the
// local zone. A yearly zone with the same offset is used.
TEST_F(ItemReading, ZonesThatChangeMoreOftenThanYearlyAreNotUsed) {
  // Both offsets are +0500, so the rule changes how often the observance repeats but not the time
  // it gives.
  const auto item = [](const std::string& rule) {
    return calendar(
        "BEGIN:VTIMEZONE\r\nTZID:Custom/Plus5\r\nBEGIN:STANDARD\r\n"
        "DTSTART:19700101T000000\r\nRRULE:" +
        rule +
        "\r\nTZOFFSETFROM:+0500\r\nTZOFFSETTO:+0500\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\n" +
        event("UID:z\r\nDTSTART;TZID=Custom/Plus5:20260105T090000\r\n"));
  };
  const double day = utc(2026, 1, 5);
  // At +0500, 09:00 is 04:00 UTC. The refused zones below give 08:00 instead, the same time read
  // in Berlin.
  EXPECT_EQ(starts(occurrencesOfItem(item("FREQ=YEARLY"), day, day + 86400)),
            std::vector<double>{utc(2026, 1, 5, 4)});
  // The last rule says YEARLY but has two hours and two minutes, which makes four changes a year,
  // so looking at FREQ alone would let it through.
  for (const char* rule : {"FREQ=MINUTELY", "FREQ=DAILY", "FREQ=YEARLY;BYHOUR=1,2;BYMINUTE=0,1"})
    EXPECT_EQ(starts(occurrencesOfItem(item(rule), day, day + 86400)),
              std::vector<double>{utc(2026, 1, 5, 8)})
        << rule;
}

// A huge title on a rule with thousands of occurrences: the occurrences kept carry the title
// whole, the earliest first, and all of them together no more text than the item's bound.
TEST_F(ItemReading, HugeTextsAreNotCopiedWithoutBound) {
  // Copied to all 20,000 occurrences, half a mebibyte of title would take nearly 10 GiB.
  const std::string title(512 * 1024, 'T');
  const std::string text = calendar(event("UID:huge\r\nSUMMARY:" + title +
                                          "\r\nDTSTART:20260105T090000Z\r\n"
                                          "RRULE:FREQ=MINUTELY;COUNT=20000\r\n"));
  const auto os = occurrencesOfItem(text, utc(2026, 1, 5), utc(2026, 1, 19));
  // The bound must leave room for at least one occurrence; an empty list would also pass the
  // checks below.
  ASSERT_FALSE(os.empty());
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < os.size(); ++i) {
    // The i-th start is i minutes after 09:00, so the list has no gaps and what was cut lies at
    // its end.
    EXPECT_EQ(os[i].start, utc(2026, 1, 5, 9) + 60.0 * static_cast<double>(i));
    ASSERT_TRUE(os[i].title);
    EXPECT_EQ(os[i].title->size(), title.size());
    // Counts title and uid together, as the bound covers both.
    bytes += os[i].title->size() + os[i].uid.value_or("").size();
  }
  EXPECT_LE(bytes, calendar_linux::maximumTextBytesPerItem);
}

// Beyond the years that libical tabulates, a zone still keeps its daylight saving time.
TEST_F(ItemReading, FarFutureDatesKeepTheirZonesRules) {
  const std::string text =
      calendar(event("UID:far\r\nDTSTART;TZID=Europe/Berlin:40000101T120000\r\n"
                     "RDATE;TZID=Europe/Berlin:40000701T120000,99990701T120000\r\n"));
  // 12:00 in Berlin is 11:00 UTC in January and 10:00 UTC in July, so a zone stuck at its winter
  // offset would put the two July dates an hour late. The window ends one second before the year
  // 10000.
  EXPECT_EQ(starts(occurrencesOfItem(text, utc(4000, 1, 1), utc(10000, 1, 1) - 1)),
            (std::vector<double>{utc(4000, 1, 1, 11), utc(4000, 7, 1, 10), utc(9999, 7, 1, 10)}));
}

}  // namespace
