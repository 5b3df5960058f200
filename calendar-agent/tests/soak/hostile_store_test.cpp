// A store whose calendars hold hostile entries beside good items: binary junk, a 50 MB file,
// invalid UTF-8, an unreadable file, symbolic link loops, a FIFO, a device, a directory named
// like an item, and rules built to make expansion expensive. The import must list the good
// items, and only them, and answer promptly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "agent_runs.h"
#include "utf8.h"
#include "wire.h"

namespace {

using namespace agent_soak;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string utcText(double seconds) {
  const auto t = static_cast<time_t>(seconds);
  tm parts{};
  gmtime_r(&t, &parts);
  char text[32];
  strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::string item(const std::string& uid, const std::string& summary, const std::string& body) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//soak//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
         "\r\nSUMMARY:" + summary + "\r\n" + body + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

std::string at(double start) { return "DTSTART:" + utcText(start) + "\r\n"; }

TEST(HostileStore, ImportListsTheGoodItemsPromptly) {
  PrivateHome home;
  home.decideAccess("full");
  const std::string root = home.calendarsRoot();
  const double hour = std::floor(nowSeconds() / 3600) * 3600 + 3600;
  const std::string good1 = root + "/a-good";
  const std::string hostile = root + "/m-hostile";
  const std::string good2 = root + "/z-good";
  for (const auto& dir : {good1, hostile, good2}) fs::create_directories(dir);

  // Good items, each an hour after the last, and one damaged but readable title.
  writeFile(good1 + "/one.ics", item("good-1", "Good one", at(hour)));
  writeFile(good1 + "/two.ics", item("good-2", "Good two", at(hour + 3600)));
  writeFile(hostile + "/damaged-title.ics",
            item("good-3", "Bad \xff\xfe bytes \xe2\x82", at(hour + 2 * 3600)));
  writeFile(good2 + "/three.ics", item("good-4", "Good three", at(hour + 3 * 3600)));
  writeFile(good2 + "/four.ics",
            item("good-5", "Good four", at(hour + 4 * 3600) + "RRULE:FREQ=DAILY;COUNT=1\r\n"));

  // Binary junk, with an event's words scattered through it.
  std::mt19937 random(7);
  std::string junk(256 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  junk.insert(1000, "\r\nBEGIN:VEVENT\r\nDTSTART:" + utcText(hour) + "\r\n");
  writeFile(hostile + "/binary.ics", junk);
  // 50 MB of well-formed events: far beyond what one item may hold.
  {
    const std::string one = item("huge", "Huge", at(hour - 60));
    std::string big;
    big.reserve(50 * 1024 * 1024 + one.size());
    while (big.size() < 50 * 1024 * 1024) big += one;
    writeFile(hostile + "/huge.ics", big);
  }
  // Unreadable: the agent runs unprivileged below, so the mode holds even for root.
  writeFile(hostile + "/unreadable.ics", item("secret", "Unreadable", at(hour - 60)));
  // Link loops, a dangling link, a link to a device, a FIFO, a folder named like an item.
  fs::create_symlink("loop-b.ics", hostile + "/loop-a.ics");
  fs::create_symlink("loop-a.ics", hostile + "/loop-b.ics");
  fs::create_symlink("self.ics", hostile + "/self.ics");
  fs::create_symlink("missing.ics", hostile + "/dangling.ics");
  fs::create_symlink("/dev/zero", hostile + "/zero.ics");
  ASSERT_EQ(mkfifo((hostile + "/fifo.ics").c_str(), 0644), 0);
  fs::create_directories(hostile + "/folder.ics");
  writeFile(hostile + "/folder.ics/inside.ics", item("inside", "Inside", at(hour - 60)));
  fs::create_symlink("loop-calendar", root + "/loop-calendar");
  // Rules made to cost: never-matching filters, endless and huge counts, thousands of dates
  // and deep nesting, all outside the import's window so that they cannot crowd it.
  const std::string old = "DTSTART:20000101T000000Z\r\n";
  writeFile(hostile + "/rules.ics",
            item("rules", "Rules",
                 old + "RRULE:FREQ=SECONDLY;UNTIL=20000102T000000Z\r\n"
                       "RRULE:FREQ=MINUTELY;COUNT=2000000000;UNTIL=20000103T000000Z\r\n"
                       "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\r\n"
                       "RRULE:FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=31\r\n"
                       "RRULE:FREQ=YEARLY;COUNT=99999;BYMONTH=2;BYMONTHDAY=30\r\n"));
  std::string dates = "RDATE:20010101T000000Z";
  for (int i = 1; i < 30000; ++i) dates += "," + utcText(978307200.0 + 60.0 * i);
  writeFile(hostile + "/dates.ics", item("dates", "Dates", old + dates + "\r\n"));
  std::string deep;
  for (int i = 0; i < 20000; ++i) deep += "BEGIN:X-NEST\r\n";
  writeFile(hostile + "/deep.ics", "BEGIN:VCALENDAR\r\n" + deep + item("deep", "Deep", old));

  // Time zones made to cost: an observance that repeats every minute, and a thousand zones
  // in one item, each asked about a date in year 9999.
  const std::string observance =
      "BEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n";
  writeFile(hostile + "/minutely-zone.ics",
            "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Fast\r\n" + observance +
                "RRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT\r\n"
                "UID:fast\r\nDTSTART;TZID=Fast:20000105T090000\r\nRRULE:FREQ=YEARLY;COUNT=2\r\n"
                "END:VEVENT\r\nEND:VCALENDAR\r\n");
  {
    std::string zones;
    std::string events;
    for (int i = 0; i < 1000; ++i) {
      const std::string name = "Zone/" + std::to_string(i);
      zones += "BEGIN:VTIMEZONE\r\nTZID:" + name + "\r\n" + observance +
               "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
      events += "BEGIN:VEVENT\r\nUID:zone-" + std::to_string(i) + "\r\n" + old +
                "RRULE:FREQ=YEARLY;COUNT=2\r\nEXDATE;TZID=" + name +
                ":99990105T090000\r\nEND:VEVENT\r\n";
    }
    writeFile(hostile + "/many-zones.ics",
              "BEGIN:VCALENDAR\r\n" + zones + events + "END:VCALENDAR\r\n");
  }
  // A title of a megabyte on a rule of thousands of occurrences, all after the good items:
  // copied into each occurrence it would take gigabytes.
  writeFile(hostile + "/huge-title.ics",
            item("huge-title", std::string(1024 * 1024, 'T'),
                 at(hour + 5 * 3600) + "RRULE:FREQ=MINUTELY;COUNT=20000\r\n"));

  home.openToOthers();
  ASSERT_EQ(chmod((hostile + "/unreadable.ics").c_str(), 0), 0);

  const auto began = std::chrono::steady_clock::now();
  const AgentResult result = waitForAgent(
      startAgent(home, R"({"action":"import","daysAhead":2})", home.path() + "/out/import.json",
                 home.path() + "/out/import.out", /*asUnprivilegedUser=*/true),
      20s);
  const auto took =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began);
  std::cout << "import of the hostile store took " << took.count() << " ms\n";
  ASSERT_TRUE(result.finished) << "the import hung";
  EXPECT_EQ(result.exitStatus, 0);

  const auto response = agent::decodeHelperResponse(result.response);
  ASSERT_TRUE(response && response->ok() && response->events()) << result.response;
  std::vector<std::string> ids;
  std::vector<std::string> titles;
  for (const auto& e : *response->events()) {
    ids.push_back(e.id());
    titles.push_back(e.title());
  }
  // The good items first; after them only the huge title's own occurrences.
  ASSERT_GE(ids.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 5),
            (std::vector<std::string>{"good-1", "good-2", "good-3", "good-4", "good-5"}));
  for (std::size_t i = 5; i < ids.size(); ++i) {
    EXPECT_EQ(ids[i], "huge-title");
    EXPECT_EQ(titles[i], std::string(80, 'T'));
  }
  EXPECT_EQ(titles[0], "Good one");
  EXPECT_EQ(titles[1], "Good two");
  // Damaged bytes are replaced, so the response stays valid JSON.
  EXPECT_EQ(titles[2].rfind("Bad \xEF\xBF\xBD", 0), 0u) << titles[2];
  EXPECT_TRUE(agent::isValidUtf8(titles[2]));
  EXPECT_EQ(titles[3], "Good three");
  EXPECT_EQ(titles[4], "Good four");
}

// Thousands of EXDATE values against a rule with thousands of occurrences in the window: each
// occurrence is looked up among the exceptions, never compared with every one of them.
TEST(HostileStore, ManyExceptionDatesAreMatchedPromptly) {
  PrivateHome home;
  home.decideAccess("full");
  const std::string calendar = home.calendarsRoot() + "/many-exceptions";
  fs::create_directories(calendar);
  const double hour = std::floor(nowSeconds() / 3600) * 3600 + 3600;
  constexpr int removedMinutes = 9999;
  std::string exdates = "EXDATE:" + utcText(hour);
  for (int i = 1; i < removedMinutes; ++i) exdates += "," + utcText(hour + 60.0 * i);
  constexpr int items = 20;
  for (int n = 0; n < items; ++n)
    writeFile(calendar + "/item-" + std::to_string(10 + n) + ".ics",
              item("minutes-" + std::to_string(10 + n), "Minutes",
                   at(hour) + "RRULE:FREQ=MINUTELY\r\n" + exdates + "\r\n"));

  const AgentResult result = waitForAgent(
      startAgent(home, R"({"action":"import","daysAhead":14})", home.path() + "/out/import.json",
                 home.path() + "/out/import.out", /*asUnprivilegedUser=*/false),
      20s);
  ASSERT_TRUE(result.finished) << "the import hung";
  EXPECT_EQ(result.exitStatus, 0);
  const auto response = agent::decodeHelperResponse(result.response);
  ASSERT_TRUE(response && response->ok() && response->events()) << result.response;
  const auto& events = *response->events();
  ASSERT_EQ(events.size(), 40u);
  // The first occurrence left by the exceptions, once per item, then the one after it.
  for (int i = 0; i < items; ++i) {
    EXPECT_EQ(events[i].startMs(), (hour + 60.0 * removedMinutes) * 1000) << i;
    EXPECT_EQ(events[i].id(), "minutes-" + std::to_string(10 + i));
    EXPECT_EQ(events[items + i].startMs(), (hour + 60.0 * (removedMinutes + 1)) * 1000) << i;
  }
}

}  // namespace
