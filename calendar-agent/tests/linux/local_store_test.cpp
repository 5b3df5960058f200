// The local store on real files in temporary XDG directories: listing, hostile files, the
// default calendar, saving, the access decision, and sharing the vdir with khal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../src/store.h"
#include "access.h"
#include "dialog.h"
#include "ics_item.h"
#include "save.h"
#include "test_support.h"
#include "vdir.h"

namespace {

namespace fs = std::filesystem;
using namespace calendar_test;

// Parent directories are created as needed, so a test makes a calendar just by naming a file in
// it. Binary mode keeps CRLF line ends and NUL bytes as given. The stream is a temporary that
// closes at the end of the statement, so the content can be read back as soon as this returns.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string instead of an exception, so a missing file
// shows up as a failed comparison in the calling test.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own directory tree and points the process environment at it. The calendar
// root is only named here, not created, so a test starts with no calendars until it writes some.
class LocalStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so it needs a writable string; afterwards pattern holds
    // the path that was really created.
    std::string pattern = (fs::temp_directory_path() / "calendar-store-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Every path the tests redirect lies below dir_, which keeps them away from the user's own
    // calendars and access decision and lets TearDown remove everything in one call.
    setenv("HOME", dir_.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
    // Set again for each test because some tests switch the zone, and a later one must not inherit
    // it.
    useLocalZone("Europe/Berlin");
    root_ = dir_ / "data" / "calendars";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // SIZE_MAX as the last argument keeps a result from being cut short, so tests can compare
  // complete lists.
  static std::vector<store::Event> query(double start, double end) {
    return store::eventsMatching(*store::openEventStore(), start, end, SIZE_MAX).value();
  }

  // The UID doubles as the summary, so an identifier in a result tells which file it came from.
  std::string item(const std::string& uid, const std::string& start) {
    return calendar(event("UID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start + "\r\n"));
  }

  fs::path dir_;
  fs::path root_;
};

// The expected list holds only the readable items. The skipped ones that contain a valid event
// start inside the queried day, so their absence comes from their name, kind or size and not from
// their date.
TEST_F(LocalStore, ListsCalendarsAndItemsInOrderAndSkipsWhatItCannotRead) {
  writeFile(root_ / "work" / "b.ics", item("work-b", "20260105T080000Z"));
  writeFile(root_ / "work" / "a.ics", item("work-a", "20260105T100000Z"));
  writeFile(root_ / "home" / "z.ics", item("home-z", "20260105T090000Z"));
  writeFile(root_ / ".hidden" / "h.ics", item("hidden", "20260105T090000Z"));
  writeFile(root_ / "home" / ".tmp.ics", item("temporary", "20260105T090000Z"));
  writeFile(root_ / "home" / "notes.txt", item("not-an-item", "20260105T090000Z"));
  // Hostile entries beside the good ones.
  writeFile(root_ / "home" / "binary.ics", std::string("\0\xff\xfe BEGIN:VEVENT\0", 18));
  // Readable text with no calendar in it: it must add no event and must not spoil the rest of the
  // listing.
  writeFile(root_ / "home" / "text.ics", "just some text\n");
  // The item itself is valid; the padding alone takes the file past maximumItemBytes, so size is
  // the only reason to skip it.
  writeFile(root_ / "home" / "huge.ics",
            item("huge", "20260105T090000Z") + std::string(calendar_linux::maximumItemBytes, ' '));
  ASSERT_EQ(mkfifo((root_ / "home" / "fifo.ics").c_str(), 0600), 0);  // never opened: no hang
  fs::create_directories(root_ / "home" / "directory.ics");
  fs::create_symlink("missing-target.ics", root_ / "home" / "dangling.ics");
  fs::create_symlink("loop-b.ics", root_ / "home" / "loop-a.ics");
  fs::create_symlink("loop-a.ics", root_ / "home" / "loop-b.ics");
  // Follows to a device that supplies bytes without end, so reading it until end of file would
  // never finish.
  fs::create_symlink("/dev/zero", root_ / "home" / "device.ics");
  fs::create_symlink("work", root_ / "linked");  // a linked calendar is a calendar
  // loop/self leads back to loop, so a walk that descended into linked directories would go round.
  // The calendar holds no items and adds nothing to the list.
  fs::create_directories(root_ / "loop");
  fs::create_symlink("../loop", root_ / "loop" / "self");

  std::vector<std::string> ids;
  for (const auto& e : query(utc(2026, 1, 5), utc(2026, 1, 6))) ids.push_back(*e.eventIdentifier);
  // Order is by calendar name, then file name, not by time: home-z at 09:00 comes first although
  // work-b starts at 08:00, and a.ics precedes b.ics although it was written later and starts
  // later. The first work pair comes through "linked", which sorts between "home" and "work".
  EXPECT_EQ(ids, (std::vector<std::string>{"home-z", "work-a", "work-b", "work-a", "work-b"}));
}

// Tests run as root, who reads any file; an ordinary user is needed to meet a file that
// cannot be opened.
TEST_F(LocalStore, AnItemThatCannotBeOpenedIsSkipped) {
  writeFile(root_ / "home" / "a.ics", item("readable", "20260105T090000Z"));
  writeFile(root_ / "home" / "b.ics", item("unreadable", "20260105T090000Z"));
  fs::permissions(root_ / "home" / "b.ics", fs::perms::none);
  // mkdtemp makes a directory only its owner can enter, so each level from the calendar up to dir_
  // is opened for the other user. The loop stops before the shared temporary directory, whose
  // permissions must stay as they are.
  for (fs::path p = root_ / "home"; p != dir_.parent_path(); p = p.parent_path())
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  // Giving up root cannot be undone, so it happens in a child and the parent keeps its rights for
  // TearDown. The child reports by exit status: 0 for the expected list, 1 for a wrong one, 2 if
  // it could not change user.
  const pid_t pid = fork();
  if (pid == 0) {
    // The group goes first: once the user ID is dropped, the process may no longer change its
    // group.
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
    const auto events = query(utc(2026, 1, 5), utc(2026, 1, 6));
    // _exit skips the fixture's TearDown and the test runner's own exit work, which belong to the
    // parent; a normal return would delete the directory from the child.
    _exit(events.size() == 1 && events[0].eventIdentifier == "readable" ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status to read, so this must hold before WEXITSTATUS
  // means anything.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Enough names for the stamps to be taken by several threads; each stamp must be its own
// file's, in the order asked, with nothing for what is not a regular file.
TEST_F(LocalStore, StampsOfManyFilesAreEachTheirOwn) {
  const fs::path calendarPath = root_ / "many";
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i) {
    // The name is recorded before the cases below, so missing files and directories are asked for
    // too and must give an empty stamp in their own position.
    names.push_back("item-" + std::to_string(i) + ".ics");
    if (i % 97 == 0) continue;  // missing
    if (i % 101 == 0) {
      fs::create_directories(calendarPath / names.back());
      continue;
    }
    // Lengths cycle from 0 to 299, so neighbouring files differ in size. Empty files, such as
    // item-300.ics, still count as regular.
    writeFile(calendarPath / names.back(), std::string(static_cast<std::size_t>(i % 300), 'x'));
  }
  const calendar_linux::Directory directory = calendar_linux::openDirectory(calendarPath.string());
  // The views point into the strings of names, which must not be changed or added to while they
  // are in use.
  const std::vector<std::string_view> views(names.begin(), names.end());
  const auto stamps = calendar_linux::regularFileStamps(directory, views);
  ASSERT_EQ(stamps.size(), names.size());
  std::size_t regular = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The one-file call serves as the reference for the batch: position i must match name i,
    // including an empty result for a missing file or a directory.
    const auto one = calendar_linux::regularFileStamp(directory, names[i].c_str());
    EXPECT_EQ(stamps[i], one) << names[i];
    regular += one.has_value();
  }
  // Guards against both calls agreeing on nothing. Of 5000 names, 52 are multiples of 97 and 49
  // more are multiples of 101, which leaves 4899 regular files.
  EXPECT_GT(regular, 4800u);
}

TEST_F(LocalStore, AnEmptyOrMissingRootListsNothing) {
  EXPECT_TRUE(query(0, 1e10).empty());
  fs::create_directories(root_);
  EXPECT_TRUE(query(0, 1e10).empty());
}

// An exception value with neither TZID nor Z follows its master's zone, as EDS writes and reads
// it (deleting one occurrence of a zoned event leaves "EXDATE:<the master's wall time>"); a
// floating master keeps floating exceptions in the local zone. Each case is read in two zones.
TEST_F(LocalStore, ZonelessExceptionsAreReadInTheirMastersZone) {
  // Saturdays at 09:00 in Berlin (08:00 UTC in winter) from 2026-12-19, four times.
  const std::string berlin =
      "DTSTART;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261219T090000\r\n"
      "DTEND;TZID=/freeassociation.sourceforge.net/Europe/Berlin:20261219T093000\r\n"
      "RRULE:FREQ=WEEKLY;COUNT=4\r\n";
  // The extra lines go into the master's own event, after its DTSTART and RRULE.
  const auto weekly = [](const std::string& master, const std::string& extra) {
    return calendar(event("UID:weekly\r\nSUMMARY:Weekly\r\n" + master + extra));
  };
  // A separate event with the same UID, which together with its RECURRENCE-ID makes it replace one
  // occurrence of the series.
  const auto moved = [](const std::string& lines) {
    return event("UID:weekly\r\nSUMMARY:Moved\r\n" + lines);
  };
  struct Case {
    const char* name;
    std::string item;
    const char* zone;
    std::vector<std::pair<std::string, double>> expected;  // title and start
  };
  std::vector<Case> cases;
  // The expected UTC times are the same in both zones. New York is what exposes a wrong reading of
  // the Berlin series: taken as local time there, 20261226T090000 would be 14:00 UTC and match no
  // occurrence, while in Berlin the mistake would go unseen. For the UTC master, Berlin exposes it
  // as well, since 09:00 there is 08:00 UTC. The EXDATE written for New York, 03:00, is 08:00 UTC
  // and so does match.
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    const std::vector<Case> inZone = {
        {"a deleted occurrence, as EDS writes it",
         weekly(berlin, "EXDATE:20261226T090000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Weekly", utc(2027, 1, 2, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
        {"a moved occurrence with a zoneless RECURRENCE-ID",
         weekly(berlin, "") + moved("RECURRENCE-ID:20261226T090000\r\n"
                                    "DTSTART;TZID=Europe/Berlin:20261226T110000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Moved", utc(2026, 12, 26, 10)},
          {"Weekly", utc(2027, 1, 2, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
        {"an override without DTSTART starts at its zoneless RECURRENCE-ID",
         weekly(berlin, "") + moved("RECURRENCE-ID:20261226T090000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Moved", utc(2026, 12, 26, 8)},
          {"Weekly", utc(2027, 1, 2, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
        {"a zoneless RDATE",
         weekly(berlin, "RDATE:20261230T090000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Weekly", utc(2026, 12, 26, 8)},
          {"Weekly", utc(2026, 12, 30, 8)},
          {"Weekly", utc(2027, 1, 2, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
        {"a UTC master with a zoneless EXDATE",
         weekly("DTSTART:20261219T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n",
                "EXDATE:20261226T090000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 9)},
          {"Weekly", utc(2027, 1, 2, 9)},
          {"Weekly", utc(2027, 1, 9, 9)}}},
        // Zones that are written keep their meaning.
        {"an EXDATE in another zone",
         weekly(berlin, "EXDATE;TZID=America/New_York:20261226T030000\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Weekly", utc(2027, 1, 2, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
        {"a DATE EXDATE names the day",
         weekly(berlin, "EXDATE;VALUE=DATE:20270102\r\n"),
         zone,
         {{"Weekly", utc(2026, 12, 19, 8)},
          {"Weekly", utc(2026, 12, 26, 8)},
          {"Weekly", utc(2027, 1, 9, 8)}}},
    };
    cases.insert(cases.end(), inZone.begin(), inZone.end());
  }
  // A floating master and its floating exceptions are all read in the local zone.
  const std::string floating =
      weekly("DTSTART:20261219T090000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n",
             "EXDATE:20261226T090000\r\nRDATE:20261230T090000\r\n") +
      moved("RECURRENCE-ID:20270102T090000\r\nDTSTART:20270102T110000\r\n");
  // Berlin is one hour ahead of UTC in winter, so 09:00 becomes 08:00 and the moved 11:00 becomes
  // 10:00. Of four occurrences the EXDATE removes one, the RDATE adds one and the override moves
  // one, which leaves four.
  cases.push_back({"floating in Berlin",
                   floating,
                   "Europe/Berlin",
                   {{"Weekly", utc(2026, 12, 19, 8)},
                    {"Weekly", utc(2026, 12, 30, 8)},
                    {"Moved", utc(2027, 1, 2, 10)},
                    {"Weekly", utc(2027, 1, 9, 8)}}});
  // The same text five hours behind UTC: 09:00 becomes 14:00 and 11:00 becomes 16:00.
  cases.push_back({"floating in New York",
                   floating,
                   "America/New_York",
                   {{"Weekly", utc(2026, 12, 19, 14)},
                    {"Weekly", utc(2026, 12, 30, 14)},
                    {"Moved", utc(2027, 1, 2, 16)},
                    {"Weekly", utc(2027, 1, 9, 14)}}});
  for (const Case& c : cases) {
    // The zone must be set before the query, since floating times get their meaning when they are
    // read.
    useLocalZone(c.zone);
    // Every case overwrites the same file, so no earlier item remains beside it, and the query has
    // to return the new content under an unchanged name.
    writeFile(root_ / "home" / "weekly.ics", c.item);
    std::vector<std::pair<std::string, double>> listed;
    for (const auto& e : query(utc(2026, 12, 18), utc(2027, 1, 10)))
      listed.emplace_back(e.title.value_or("?"), e.startDate);
    EXPECT_EQ(listed, c.expected) << c.name << " in " << c.zone;
  }
}

TEST_F(LocalStore, DefaultCalendarIsTheFirstByNameOrANewPersonalOne) {
  store::EventStore& store = *store::openEventStore();
  const auto created = store::defaultCalendarForNewEvents(store);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->identifier, "personal");
  EXPECT_EQ(readFile(root_ / "personal" / "displayname"), "Personal");

  // An existing displayname is never rewritten.
  writeFile(root_ / "personal" / "displayname", "Mine");
  EXPECT_EQ(store::defaultCalendarForNewEvents(store)->identifier, "personal");
  EXPECT_EQ(readFile(root_ / "personal" / "displayname"), "Mine");

  // An empty directory without a displayname is already a calendar, and "ahead" sorts before
  // "personal", so it takes over as the default.
  fs::create_directories(root_ / "ahead");
  EXPECT_EQ(store::defaultCalendarForNewEvents(store)->identifier, "ahead");
}

// Separate processes race to create the same directory and displayname; each must get "personal"
// back, whether it was the one that created it or not.
TEST_F(LocalStore, DefaultCalendarCreatedByManyAgentsAtOnce) {
  std::vector<pid_t> children;
  for (int i = 0; i < 8; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      const auto c = calendar_linux::ensureDefaultCalendar(root_.string());
      _exit(c && *c == "personal" ? 0 : 1);
    }
    children.push_back(pid);
  }
  // Waiting starts only after all eight are forked, so that their work can overlap.
  for (const pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(readFile(root_ / "personal" / "displayname"), "Personal");
  int entries = 0;
  for (const auto& e : fs::directory_iterator(root_ / "personal")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1) << "temporary files left behind";
}

// Builds a 15-minute event in "personal". It names that calendar without creating it, so a test
// that expects the save to work must make the directory first.
store::NewEvent newEvent(const std::string& title, double start,
                         std::optional<store::RecurrenceRule> rule = std::nullopt) {
  store::NewEvent e;
  e.title = title;
  e.startDate = start;
  e.endDate = start + 900;
  e.calendar = store::Calendar{"personal"};
  e.recurrenceRule = std::move(rule);
  return e;
}

TEST_F(LocalStore, SavedItemsAreNewPrivateFilesThatReadBackUnchanged) {
  store::EventStore& store = *store::openEventStore();
  ASSERT_TRUE(store::defaultCalendarForNewEvents(store));
  // Each title is a different risk on the way to the file and back: empty, outer spaces,
  // characters that iCalendar text must escape, a line long enough to be folded, and multi-byte
  // characters that folding must not damage.
  const std::vector<std::string> titles = {"", "   padded   ", "Lunch, then; a \\ walk\nlater",
                                           std::string(200, 'x') + " long folded",
                                           "Gr\xC3\xBC\xC3\x9F"
                                           "e \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD"};
  double start = utc(2026, 3, 2, 8, 30);
  for (const auto& title : titles) {
    // saveEvent returns an error if there is one, so false means success. The quarter second is
    // there to be dropped: the event must read back at the whole second.
    ASSERT_FALSE(store::saveEvent(store, newEvent(title, start + 0.25), store::spanFutureEvents));
    // Events last 15 minutes and start an hour apart, so this one-second window can hold only the
    // event just saved.
    const auto events = query(start, start + 1);
    ASSERT_EQ(events.size(), 1u) << title;
    EXPECT_EQ(events[0].title, title);
    EXPECT_EQ(events[0].startDate, start);  // whole seconds are stored
    // The identifier is also the file name without its extension, which is how the test finds the
    // file.
    const fs::path file = root_ / "personal" / (*events[0].eventIdentifier + ".ics");
    ASSERT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("DTSTART;TZID=Europe/Berlin:"), std::string::npos);
    // A TZID refers to a zone definition in the same item, so the two must be written together.
    EXPECT_NE(text.find("BEGIN:VTIMEZONE"), std::string::npos);
    EXPECT_NE(text.find("\r\nSUMMARY:"), std::string::npos);
    EXPECT_EQ(text.find("DURATION"), std::string::npos);
    start += 3600;
  }
  for (const auto& entry : fs::directory_iterator(root_ / "personal")) {
    const std::string name = entry.path().filename();
    // Forty characters are a 36-character identifier plus ".ics". Any other name, such as a
    // leftover temporary file, fails here.
    EXPECT_TRUE(name == "displayname" || (name.size() == 40 && name.ends_with(".ics"))) << name;
  }
}

TEST_F(LocalStore, SavesInUtcWhenTheLocalZoneHasNoName) {
  // A POSIX rule gives the offsets and change dates but no zone name that could be written as a
  // TZID. The July event must still keep its exact moment, 09:00 UTC.
  useLocalZone("CET-1CEST,M3.5.0,M10.5.0/3");
  store::EventStore& store = *store::openEventStore();
  ASSERT_TRUE(store::defaultCalendarForNewEvents(store));
  ASSERT_FALSE(store::saveEvent(store, newEvent("posix", utc(2026, 7, 1, 9)), 1));
  const auto events = query(utc(2026, 7, 1), utc(2026, 7, 2));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].startDate, utc(2026, 7, 1, 9));
  const std::string text = readFile(root_ / "personal" / (*events[0].eventIdentifier + ".ics"));
  EXPECT_NE(text.find("DTSTART:20260701T090000Z"), std::string::npos) << text;
}

TEST_F(LocalStore, RepetitionRules) {
  struct Case {
    store::RecurrenceRule rule;
    // Empty when the rule must be refused.
    std::optional<std::string> text;
  };
  // Days run from 1 for Sunday to 7 for Saturday, so 2 to 6 become MO to FR. The order given is
  // kept: {4, 2, 2} becomes WE,MO. Day 0 and frequency 5 are outside what can be written.
  const std::vector<Case> cases = {
      {{store::frequencyDaily, 1, {}}, "FREQ=DAILY"},
      {{store::frequencyWeekly, 1, {2, 3, 4, 5, 6}}, "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"},
      // A repeated day adds nothing: it is written once, where it first appears.
      {{store::frequencyWeekly, 1, {4, 2, 2}}, "FREQ=WEEKLY;BYDAY=WE,MO"},
      {{store::frequencyWeekly, 1, {1, 7}}, "FREQ=WEEKLY;BYDAY=SU,SA"},
      {{store::frequencyWeekly, 1, {0}}, std::nullopt},
      {{5, 1, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = calendar_linux::ruleText(c.rule);
    EXPECT_EQ(r.value, c.text);
    // A refused rule must carry an error, and an accepted one must not.
    EXPECT_EQ(r.error.has_value(), !c.text.has_value());
  }
  // A weekly item read back on its days only, plus its start.
  store::EventStore& store = *store::openEventStore();
  ASSERT_TRUE(store::defaultCalendarForNewEvents(store));
  // 2 March 2026 is a Monday, so the start itself falls on one of the rule's days.
  const double monday = utc(2026, 3, 2, 8);
  ASSERT_FALSE(store::saveEvent(
      store,
      newEvent("weekly", monday, store::RecurrenceRule{store::frequencyWeekly, 1, {4, 2, 2}}), 1));
  std::vector<double> starts;
  // Two weeks give Monday and Wednesday twice, at 0, 2, 7 and 9 days. The window ends exactly when
  // the third Monday's event starts, and that one must not be listed.
  for (const auto& e : query(monday, monday + 14 * 86400.0)) starts.push_back(e.startDate);
  EXPECT_EQ(starts, (std::vector<double>{monday, monday + 2 * 86400.0, monday + 7 * 86400.0,
                                         monday + 9 * 86400.0}));
}

TEST_F(LocalStore, AFailedSaveSaysWhyAndLeavesNothing) {
  store::EventStore& store = *store::openEventStore();
  // The calendar's directory is gone (or was never there).
  auto error = store::saveEvent(store, newEvent("x", utc(2026, 1, 1)), 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->localizedDescription, "Could not save the event: No such file or directory (" +
                                             (root_ / "personal").string() + ")");
  // A regular file where the calendar should be.
  writeFile(root_ / "personal", "not a directory");
  error = store::saveEvent(store, newEvent("x", utc(2026, 1, 1)), 1);
  ASSERT_TRUE(error);
  EXPECT_NE(error->localizedDescription.find("Not a directory"), std::string::npos);
  // Outside the years an item can hold.
  fs::remove(root_ / "personal");
  fs::create_directories(root_ / "personal");
  // A finite number far beyond any calendar year: it must be refused before anything is left in
  // the directory, as the check below confirms.
  error = store::saveEvent(store, newEvent("x", 1e300), 1);
  ASSERT_TRUE(error);
  EXPECT_TRUE(fs::is_empty(root_ / "personal"));
  // No calendar at all.
  store::NewEvent none = newEvent("x", utc(2026, 1, 1));
  none.calendar.reset();
  EXPECT_TRUE(store::saveEvent(store, none, 1));
}

TEST_F(LocalStore, AccessDecision) {
  // Outer whitespace is ignored, but the word must match whole and in lower case. Anything else
  // gives 0, the undecided state, so a damaged or unknown entry never counts as an answer.
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"full", 3},        {"full\n", 3},     {"  full \t\r\n", 3}, {"write-only", 4},
      {"denied\n", 2},    {"restricted", 1}, {"Full", 0},          {"", 0},
      {"full access", 0}, {"yes", 0}};
  for (const auto& [content, status] : cases)
    EXPECT_EQ(calendar_linux::statusFromDecision(content), status) << "[" << content << "]";

  // With no decision recorded yet, the missing file reads as undecided.
  EXPECT_EQ(store::authorizationStatus(), store::statusNotDetermined);
  ASSERT_FALSE(calendar_linux::recordDecision("denied"));  // creates the directory
  // The word is stored with a line end, which reading strips again.
  EXPECT_EQ(readFile(dir_ / "state" / "calendar-agent" / "calendar-access"), "denied\n");
  EXPECT_EQ(store::authorizationStatus(), store::statusDenied);
  writeFile(dir_ / "state" / "calendar-agent" / "calendar-access", " full \n");
  EXPECT_EQ(store::authorizationStatus(), store::statusFullAccess);
  // A FIFO in its place is not waited on.
  fs::remove(dir_ / "state" / "calendar-agent" / "calendar-access");
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  ASSERT_EQ(mkfifo((dir_ / "state" / "calendar-agent" / "calendar-access").c_str(), 0600), 0);
  EXPECT_EQ(store::authorizationStatus(), store::statusNotDetermined);
}

TEST(DialogOutcome, ReadsExitStatusAndErrorOutput) {
  using calendar_linux::DialogAnswer;
  struct Case {
    int status;
    const char* errorOutput;
    DialogAnswer answer;
  };
  // These are wait statuses: the exit code sits in the second byte, hence the shift, while a bare
  // signal number means the process was killed. Exit code 1 is ambiguous: it is a "no" unless the
  // error output says the display could not be opened, and unrelated warnings do not change that.
  const std::vector<Case> cases = {
      {0 << 8, "", DialogAnswer::yes},
      {1 << 8, "", DialogAnswer::no},
      {1 << 8, "Gtk-Message: Failed to load module \"atk-bridge\"\n", DialogAnswer::no},
      {1 << 8, "(zenity:12): Gtk-WARNING **: cannot open display: :9\n", DialogAnswer::failed},
      {5 << 8, "", DialogAnswer::failed},
      {127 << 8, "", DialogAnswer::failed},
      {SIGKILL, "", DialogAnswer::failed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(calendar_linux::outcomeOfDialog("zenity", c.status, c.errorOutput).answer, c.answer)
        << c.status << " " << c.errorOutput;
}

// khal shares the vdir: it reads what the agent saves, and the agent reads what khal writes.
class SharedWithKhal : public LocalStore {
 protected:
  void SetUp() override {
    // Runs first because the paths below depend on dir_ and the environment it sets.
    LocalStore::SetUp();
    // Skipping in SetUp keeps the test body from running, while TearDown still removes the
    // directory.
    if (std::system("command -v khal >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "khal is not installed";
    fs::create_directories(root_ / "personal");
    // The date formats and zone are fixed here so that the output compared below does not depend
    // on the machine's locale or time zone.
    writeFile(dir_ / "khal.conf",
              "[calendars]\n[[personal]]\npath = " + (root_ / "personal").string() +
                  "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                  "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                  "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = Europe/Berlin\n"
                  "default_timezone = Europe/Berlin\n[default]\ndefault_calendar = personal\n");
  }
  // The arguments go into a shell command unchanged, so the caller must quote them. Error output
  // is merged into the result, which lets a failed assertion show what khal complained about; if
  // the command cannot be started, the result is empty.
  std::string khal(const std::string& arguments) {
    const std::string command =
        "khal -c '" + (dir_ / "khal.conf").string() + "' " + arguments + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      while (const size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
      pclose(pipe);
    }
    return output;
  }
};

TEST_F(SharedWithKhal, KhalReadsASavedEvent) {
  store::EventStore& store = *store::openEventStore();
  ASSERT_FALSE(store::saveEvent(store,
                                newEvent("Review, part 1; notes", utc(2026, 3, 2, 8, 30),
                                         store::RecurrenceRule{store::frequencyDaily, 1, {}}),
                                1));
  // The event starts on 2 March and repeats daily, so finding it on the 3rd shows that khal
  // understood the rule. 08:30 UTC is 09:30 in Berlin, and the comma and semicolon must appear
  // without escapes.
  const std::string listed = khal("list --format '{start} {title}' 2026-03-03 1d");
  EXPECT_NE(listed.find("2026-03-03 09:30 Review, part 1; notes"), std::string::npos) << listed;
}

TEST_F(SharedWithKhal, AnEventWrittenByKhalIsImported) {
  const std::string created = khal("new -a personal 2026-03-04 14:00 15:00 Planning, with khal");
  const auto events = query(utc(2026, 3, 4), utc(2026, 3, 5));
  ASSERT_EQ(events.size(), 1u) << created;
  EXPECT_EQ(events[0].title, "Planning, with khal");
  // khal was given 14:00 in Berlin, which is 13:00 UTC in early March.
  EXPECT_EQ(events[0].startDate, utc(2026, 3, 4, 13));
  EXPECT_FALSE(events[0].isAllDay);
  // khal chooses the identifier, so the test can only require that there is one.
  EXPECT_TRUE(events[0].eventIdentifier && !events[0].eventIdentifier->empty());
}

}  // namespace
