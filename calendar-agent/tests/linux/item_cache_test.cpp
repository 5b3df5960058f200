// The item cache: every answer through it equals the answer without it, whatever happened to
// the store or the cache file between runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ics_item.h"
#include "item_cache.h"
#include "test_support.h"
#include "vdir_reading.h"

namespace {

namespace fs = std::filesystem;
using namespace calendar_test;
using calendar_linux::CacheUse;
using calendar_linux::Occurrence;

// Passed as settledBeforeNs, the largest value counts files written a moment ago as settled, so a
// test's fresh store is cached at once.
constexpr std::int64_t settledAlways = std::numeric_limits<std::int64_t>::max();

// Rewriting an existing file truncates it in place and keeps its inode. The temporary stream is
// closed at the end of the statement, so callers can stat or read the file straight away.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The zone is defined by the item itself: +0100 in winter and +0200 in summer, so 18:00 in January
// is 17:00 UTC.
const std::string berlinZone =
    "BEGIN:VTIMEZONE\r\nTZID:Custom/Berlin\r\nBEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\n"
    "TZOFFSETTO:+0100\r\nDTSTART:19701025T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "DTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n";

// A small store of the kinds the reader tells apart: UTC, zoned, floating, all-day, a rule in
// a zone the item defines, EXDATE, an override, a folded title, and one far from the window.
void writeStore(const fs::path& root) {
  // Seven files give ten occurrences from 4 to 11 January: one each from a-utc, b-zoned,
  // c-floating and all-day, six from d-rule, none from far and not-ics. Tests below count on both
  // totals.
  writeFile(root / "work/a-utc.ics",
            calendar(event("UID:utc\r\nSUMMARY:Standup\r\nDTSTART:20260105T090000Z\r\n"
                           "DTEND:20260105T091500Z\r\n")));
  writeFile(root / "work/b-zoned.ics",
            calendar(event("UID:zoned\r\nSUMMARY:Review\r\nDTSTART;TZID=America/New_York:"
                           "20260106T100000\r\nDURATION:PT1H\r\n")));
  // Unfolding drops the line break and one blank after it, so the blank before the break is the
  // one left between "folded" and "over".
  writeFile(root / "work/c-floating.ics",
            calendar(event("UID:floating\r\nSUMMARY:Lunch with a title that is folded \r\n"
                           " over two lines\r\nDTSTART:20260107T120000\r\n")));
  // Daily from 1 December without end, this has seven dates in the window. EXDATE takes out the
  // 6th, and the override moves the 8th from 18:00 to 20:00, which leaves six.
  writeFile(root / "work/d-rule.ics",
            calendar(berlinZone +
                     event("UID:rule\r\nSUMMARY:Gym\r\nDTSTART;TZID=Custom/Berlin:20251201T180000\r\n"
                           "DTEND;TZID=Custom/Berlin:20251201T190000\r\nRRULE:FREQ=DAILY\r\n"
                           "EXDATE;TZID=Custom/Berlin:20260106T180000\r\n") +
                     event("UID:rule\r\nSUMMARY:Gym, later\r\nRECURRENCE-ID;TZID=Custom/Berlin:"
                           "20260108T180000\r\nDTSTART;TZID=Custom/Berlin:20260108T200000\r\n")));
  writeFile(root / "home/all-day.ics",
            calendar(event("UID:holiday\r\nSUMMARY:Holiday\r\nDTSTART;VALUE=DATE:20260108\r\n")));
  writeFile(root / "home/far.ics",
            calendar(event("UID:far\r\nSUMMARY:Long ago\r\nDTSTART:20100101T000000Z\r\n")));
  // Text that holds no event still counts among the seven cache entries, so a file that gives
  // nothing is remembered too.
  writeFile(root / "home/not-ics.ics", "just text");
}

struct Answer {
  std::vector<std::string> lines;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
  for (const auto& line : a.lines) out << line << "\n";
  return out;
}

// The reader's order is kept, so comparing two answers also compares their order. An absent uid or
// title becomes "-", which differs from an empty one.
Answer answerOf(const std::vector<Occurrence>& os) {
  Answer a;
  for (const Occurrence& o : os)
    a.lines.push_back(o.uid.value_or("-") + "|" + o.title.value_or("-") + "|" +
                      std::to_string(o.start) + "|" + std::to_string(o.end) + "|" +
                      (o.isAllDay ? "all-day" : "timed"));
  return a;
}

// Each test gets its own directory with a fresh store and no cache. The uncached reading serves as
// the expected answer, and cached() has to match it whatever the test did to the store or the
// cache file.
class ItemCache : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable string, which then holds
    // the directory's path.
    std::string pattern = (fs::temp_directory_path() / "calendar-cache-test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    root_ = dir_ / "calendars";
    // The two directories above the cache file are not made here: the reader has to create them.
    cachePath_ = dir_ / "cache" / "calendar-agent" / "store.items";
    useLocalZone("Europe/Berlin");
    writeStore(root_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Without a cache path, use.path keeps its default, and that is what uncached() relies on. The
  // window is fixed to 4 to 11 January, and the greatest time point means no deadline is met.
  Answer read(std::optional<fs::path> cache, std::int64_t settledBefore = settledAlways) const {
    CacheUse use;
    if (cache) use.path = cache->string();
    use.settledBeforeNs = settledBefore;
    return answerOf(calendar_linux::vdirOccurrences(root_.string(), utc(2026, 1, 4),
                                                    utc(2026, 1, 11),
                                                    std::chrono::steady_clock::time_point::max(),
                                                    use));
  }
  Answer uncached() const { return read(std::nullopt); }
  Answer cached() const { return read(cachePath_); }

  // Zero can mean a cache without entries or a file that could not be loaded for this store, so a
  // test that expects 0 does not tell these apart.
  std::size_t cachedEntries() const {
    const auto file = calendar_linux::loadItemCache(
        cachePath_.string(), calendar_linux::itemCacheIdentity(root_.string()));
    return file ? file->entries.size() : 0;
  }

  fs::path dir_;
  fs::path root_;
  fs::path cachePath_;
};

TEST_F(ItemCache, ColdAndWarmAnswersEqualTheUncachedOne) {
  // Taken before any cache exists, so the expected answer cannot come from one.
  const Answer expected = uncached();
  ASSERT_EQ(expected.lines.size(), 10u) << expected;
  EXPECT_EQ(cached(), expected);  // cold: builds the cache
  // All seven files have an entry, including the two that add nothing to this window.
  EXPECT_EQ(cachedEntries(), 7u);
  EXPECT_EQ(cached(), expected);  // warm
  // The cache is made from the user's calendars, so the file and its directory must be closed to
  // other users.
  struct stat st {};
  ASSERT_EQ(stat(cachePath_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(cachePath_.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Each edit comes after a run that filled the cache; the next answer must see it.
TEST_F(ItemCache, AnswersFollowEveryChangeOfTheStore) {
  struct Edit {
    const char* name;
    std::function<void(const fs::path& root)> apply;
  };
  const std::vector<Edit> edits = {
      {"edit in place, same size, times put back",
       [](const fs::path& root) {
         // Size, inode and modification time all stay as they were: "Retro!!" has the seven bytes
         // of "Standup", and futimens puts the times back. The change time still moves, because a
         // program cannot set it, so a check of size and modification time alone would give the
         // old answer.
         const fs::path file = root / "work/a-utc.ics";
         struct stat before {};
         stat(file.c_str(), &before);
         std::string text = readFile(file);
         text.replace(text.find("Standup"), 7, "Retro!!");
         text.replace(text.find("T090000Z"), 8, "T100000Z");
         const int fd = open(file.c_str(), O_WRONLY);  // same inode, same size
         ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
         const timespec times[2] = {before.st_atim, before.st_mtim};
         futimens(fd, times);
         close(fd);
       }},
      {"replace by rename",
       [](const fs::path& root) {
         // The rename puts another inode under the old name, and the temporary name lacks the .ics
         // ending of an item.
         writeFile(root / "work/.tmp", calendar(event("UID:utc\r\nSUMMARY:Renamed\r\n"
                                                      "DTSTART:20260109T090000Z\r\n")));
         fs::rename(root / "work/.tmp", root / "work/a-utc.ics");
       }},
      {"delete", [](const fs::path& root) { fs::remove(root / "work/d-rule.ics"); }},
      {"add",
       [](const fs::path& root) {
         // The name sorts before a-utc.ics, so the files after it all move by one place; entries
         // matched by position would go to the wrong files.
         writeFile(root / "work/0-new.ics", calendar(event("UID:new\r\nSUMMARY:New\r\n"
                                                           "DTSTART:20260110T080000Z\r\n")));
       }},
      {"add a calendar",
       [](const fs::path& root) {
         writeFile(root / "aaa/x.ics",
                   calendar(event("UID:x\r\nSUMMARY:X\r\nDTSTART:20260105T080000Z\r\n")));
       }},
      {"remove a calendar", [](const fs::path& root) { fs::remove_all(root / "home"); }},
      {"touch",
       [](const fs::path& root) {
         // Null times set both stamps to now while the content stays the same, so the answer must
         // not change.
         utimensat(AT_FDCWD, (root / "work/b-zoned.ics").c_str(), nullptr, 0);
       }},
      {"unparsable file becomes an item",
       [](const fs::path& root) {
         // The earlier run stored this file as one without events, and that result has to give way
         // too.
         writeFile(root / "home/not-ics.ics",
                   calendar(event("UID:fixed\r\nDTSTART:20260105T070000Z\r\n")));
       }},
      {"file becomes a directory",
       [](const fs::path& root) {
         // A directory now bears an item's name: the old entry must not answer for it, and reading
         // it must not fail the whole query.
         fs::remove(root / "work/b-zoned.ics");
         fs::create_directories(root / "work/b-zoned.ics");
       }},
  };
  // Store and cache are both rebuilt for every edit, so edits do not add up and the cached run
  // before the edit fills a cache of the old state.
  for (const Edit& edit : edits) {
    fs::remove_all(root_);
    fs::remove_all(cachePath_.parent_path());
    writeStore(root_);
    const Answer before = uncached();
    ASSERT_EQ(cached(), before) << edit.name;
    edit.apply(root_);
    const Answer after = uncached();
    EXPECT_EQ(cached(), after) << edit.name;
    // The first run may read the changed file itself; the second checks what that run wrote back.
    EXPECT_EQ(cached(), after) << edit.name << " (second run)";
  }
}

TEST_F(ItemCache, AnswersFollowTheUsersZone) {
  // The cache file is kept from zone to zone, so instants stored for an earlier zone would show.
  // Lunch at 12:00 on 7 January is 11:00 UTC in Berlin but 03:00 UTC in Tokyo. The last entry is a
  // POSIX rule, not a zoneinfo name.
  for (const char* zone : {"Europe/Berlin", "Asia/Tokyo", "UTC", "EST5EDT,M3.2.0,M11.1.0"}) {
    useLocalZone(zone);
    const Answer expected = uncached();
    EXPECT_EQ(cached(), expected) << zone;
  }
}

// Whatever is found where the cache should be, the answer stays right and a good cache
// takes its place where the place can be written.
TEST_F(ItemCache, UnusableCachesAreIgnoredAndRebuilt) {
  const Answer expected = uncached();
  ASSERT_EQ(cached(), expected);
  const std::string good = readFile(cachePath_);
  struct Damage {
    const char* name;
    std::function<void(const fs::path&)> apply;
  };
  const std::vector<Damage> damages = {
      {"empty", [](const fs::path& p) { writeFile(p, ""); }},
      {"garbage", [](const fs::path& p) { writeFile(p, std::string(5000, '\x7f')); }},
      {"truncated to the header", [&](const fs::path& p) { writeFile(p, good.substr(0, 12)); }},
      {"truncated by a byte",
       [&](const fs::path& p) { writeFile(p, good.substr(0, good.size() - 1)); }},
      {"truncated in half", [&](const fs::path& p) { writeFile(p, good.substr(0, good.size() / 2)); }},
      {"one byte flipped",
       [&](const fs::path& p) {
         std::string bad = good;
         // One changed bit in the middle leaves the length and both ends as they were, so only a
         // check over the content can notice it.
         bad[bad.size() / 2] ^= 0x20;
         writeFile(p, bad);
       }},
      {"another version",
       [&](const fs::path& p) {
         std::string other = good;
         other[7] = '0';
         writeFile(p, other);
       }},
      {"another store's cache",
       [&](const fs::path& p) {
         // This file is well formed but has another store's identity, so it has to be refused for
         // that and not for damage.
         calendar_linux::ItemCacheWriter writer(calendar_linux::itemCacheIdentity("/elsewhere"));
         writeFile(p, writer.finish());
       }},
      {"a directory", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
      {"a FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }},
  };
  for (const Damage& damage : damages) {
    // The place may hold a directory or a FIFO from the case before, hence remove_all. A FIFO must
    // not be opened in a way that waits for a writer, or the run would hang.
    fs::remove_all(cachePath_);
    damage.apply(cachePath_);
    EXPECT_EQ(cached(), expected) << damage.name;
    EXPECT_EQ(cached(), expected) << damage.name << " (second run)";
    // A directory or FIFO may stay where it is. With nothing at the path the count is 0 and the
    // check fails, so a cache that was dropped but not rebuilt is caught.
    const bool replaceable = fs::is_regular_file(cachePath_) || !fs::exists(cachePath_);
    if (replaceable) {
      EXPECT_EQ(cachedEntries(), 7u) << damage.name;
    }
  }
}

TEST_F(ItemCache, AnUnwritablePlaceOnlyCostsTheCache) {
  const Answer expected = uncached();
  // A regular file in the middle of the path makes creating directories fail even for root, which
  // permission bits would not do.
  writeFile(dir_ / "blocked", "a file where the cache directory would be");
  const fs::path path = dir_ / "blocked" / "calendar-agent" / "store.items";
  EXPECT_EQ(read(path), expected);
  EXPECT_EQ(read(path), expected);
  EXPECT_FALSE(fs::exists(path));
}

// A file changed within the file system clock's last tick could change again without a new
// stamp, so it is read every time until it has settled.
TEST_F(ItemCache, KeepsOnlySettledFiles) {
  const Answer expected = uncached();
  // With a bound of 0 no present-day stamp is old enough, so the answer is right but nothing is
  // kept. The next read, with the usual bound, fills the cache though the store has not changed.
  EXPECT_EQ(read(cachePath_, 0), expected);
  EXPECT_EQ(cachedEntries(), 0u);
  EXPECT_EQ(read(cachePath_), expected);
  EXPECT_EQ(cachedEntries(), 7u);
}

TEST_F(ItemCache, ConcurrentReadersAlwaysFindAWholeCache) {
  const Answer expected = uncached();
  std::vector<std::thread> agents;
  // Sized before the threads start and written one slot per thread, so no lock is needed.
  std::vector<Answer> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i)
    agents.emplace_back([&, i] {
      for (int run = 0; run < 10; ++run) {
        // Thread 0 removes the file at runs 0, 3, 6 and 9 and reads right after, so a whole cache
        // is in place once all threads have ended.
        if (run % 3 == 0 && i == 0) fs::remove(cachePath_);  // cold again now and then
        answers[i] = cached();
        // Leaving early keeps the wrong answer in its slot for the main thread to report.
        if (answers[i] != expected) return;
      }
    });
  for (auto& t : agents) t.join();
  for (const Answer& a : answers) EXPECT_EQ(a, expected);
  EXPECT_EQ(cachedEntries(), 7u);
  for (const auto& entry : fs::directory_iterator(cachePath_.parent_path()))
    EXPECT_EQ(entry.path().filename(), cachePath_.filename()) << "a temporary file was left";
}

TEST(ItemCacheRecord, DecodingRefusesEveryCutOfARecord) {
  const std::string text = calendar(
      berlinZone + event("UID:u\r\nSUMMARY:S\r\nDTSTART;TZID=Custom/Berlin:20260101T100000\r\n"
                         "RRULE:FREQ=DAILY\r\nEXDATE:20260102T100000Z\r\n"));
  const calendar_linux::ScannedItem item = calendar_linux::scanItem(text);
  std::string record;
  calendar_linux::encodeScannedItem(item, record);
  calendar_linux::ScannedItem decoded;
  ASSERT_TRUE(calendar_linux::decodeScannedItem(record, decoded));
  EXPECT_EQ(answerOf(calendar_linux::occurrencesOfScannedItem(decoded, utc(2026, 1, 1),
                                                              utc(2026, 1, 5))),
            answerOf(calendar_linux::occurrencesOfItem(text, utc(2026, 1, 1), utc(2026, 1, 5))));
  // Each shorter prefix, the empty one included, must be refused and not taken for a smaller item.
  // The byte added below shows that a record must also be used up exactly.
  for (std::size_t size = 0; size < record.size(); ++size)
    EXPECT_FALSE(calendar_linux::decodeScannedItem(std::string_view(record).substr(0, size), decoded))
        << size;
  EXPECT_FALSE(calendar_linux::decodeScannedItem(record + "x", decoded));
}

}  // namespace

namespace {

// The reach lets both the reader's pre-check and the cache pass over an item; it may only
// leave out items that have nothing in the window. Each rule is read over windows before its
// start, around its end and far after it, with the pre-check and without.
TEST(ItemReach, PassesOverOnlyItemsWithNothingInTheWindow) {
  struct Case {
    const char* rule;
    // False does not mean that the rule has no end. FREQ=WEEKLY;COUNT=10 from 1 January ends on 5
    // March 2026, yet its reach stays open: that costs a full reading, while a reach cut too short
    // would lose occurrences.
    bool bounded;  // whether a window far after its end is passed over
  };
  const std::vector<Case> cases = {
      {"FREQ=DAILY;COUNT=10", true},
      {"FREQ=DAILY;INTERVAL=3;COUNT=10", true},
      {"FREQ=WEEKLY;BYDAY=MO,FR;UNTIL=20260301T000000Z", true},
      {"FREQ=MONTHLY;BYMONTHDAY=31;UNTIL=20260401", true},
      {"FREQ=DAILY;COUNT=0", false},
      {"FREQ=DAILY;COUNT=10;COUNT=20", false},
      {"FREQ=DAILY;until=20260201T000000Z", false},
      {"FREQ=DAILY;UNTIL=20260201t000000z", false},
      {"FREQ=DAILY;COUNT=10;UNTIL=20260201T000000Z", false},
      {"FREQ=WEEKLY;COUNT=10", false},
      {"FREQ=DAILY;BYMONTH=12;COUNT=10", false},
      {"FREQ=WEEKLY;BYDAY=TU", false},
  };
  const double day = 86400;
  // The checks on the reach take the first and the last window, so the first must lie before
  // DTSTART and the last after the end of all bounded rules.
  const std::vector<std::pair<double, double>> windows = {
      {utc(2025, 12, 1), utc(2025, 12, 15)},  // before DTSTART
      {utc(2026, 1, 1), utc(2026, 1, 8)},     // its start
      {utc(2026, 1, 8), utc(2026, 1, 13)},    // around the end of COUNT=10
      {utc(2026, 2, 25), utc(2026, 3, 5)},    // around UNTIL in March
      {utc(2026, 3, 30), utc(2026, 4, 3)},    // around UNTIL in April
      {utc(2027, 6, 1), utc(2027, 6, 1) + 14 * day},
  };
  for (const Case& c : cases) {
    // At 23:30 with two hours' length, an occurrence ends on the next day. The tenth daily one in
    // UTC starts on 10 January and ends on the 11th at 01:30, so the reach must include the
    // duration.
    for (const char* start : {"DTSTART;TZID=Europe/Berlin:20260101T233000",
                              "DTSTART;VALUE=DATE:20260101", "DTSTART:20260101T233000Z"}) {
      const std::string text = calendar(event(std::string("UID:r\r\nSUMMARY:R\r\n") + start +
                                              "\r\nDURATION:PT2H\r\nRRULE:" + c.rule + "\r\n"));
      for (const auto& [from, to] : windows)
        EXPECT_EQ(answerOf(calendar_linux::occurrencesOfItem(text, from, to)),
                  answerOf(calendar_linux::occurrencesOfItemFully(text, from, to)))
            << c.rule << " " << start << " from " << from;
      const auto reach = calendar_linux::reachOfItem(calendar_linux::scanItem(text));
      EXPECT_EQ(calendar_linux::mayTouchWindow(reach, windows.back().first, windows.back().second),
                !c.bounded)
          << c.rule << " " << start;
      // DTSTART bounds the reach from below even where the rule leaves its end open.
      EXPECT_FALSE(calendar_linux::mayTouchWindow(reach, windows.front().first,
                                                  windows.front().second))
          << c.rule << " " << start;
    }
  }
}

}  // namespace

namespace {

// Items are listed in byte order, which the cache's entries keep too; names that share their
// first eight bytes are told apart by the rest.
TEST(ItemNames, ComeInByteOrder) {
  std::string pattern = (fs::temp_directory_path() / "calendar-names-test.XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // Bytes compare as unsigned, so Z.ics comes first and the accented name last. "-" sorts before
  // ".", which puts aaaaaaaa-1, -10 and -2 ahead of aaaaaaaa.ics.
  std::vector<std::string> names = {"aaaaaaaa-2.ics", "aaaaaaaa-10.ics", "aaaaaaaa.ics",
                                    "b.ics",          "aaaaaaaa-1.ics",  "aaaaaaab.ics",
                                    "aaaaaaa.ics",    "\xc3\xa9t\xc3\xa9.ics", "Z.ics"};
  for (const auto& name : names) writeFile(dir / name, "");
  writeFile(dir / "not-an-item.txt", "");
  std::sort(names.begin(), names.end());
  const auto list = calendar_linux::itemNameList(calendar_linux::openDirectory(dir.string()));
  EXPECT_EQ(std::vector<std::string>(list.names.begin(), list.names.end()), names);
  fs::remove_all(dir);
}

}  // namespace
