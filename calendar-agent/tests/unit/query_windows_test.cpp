// A long import on a store that searches at most four years per query, as EventKit does:
// the fake splits the range as the macOS store does and answers each window as EventKit
// would, cutting any window longer than four years.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent_run.h"
#include "fake.h"
#include "query_windows.h"
#include "records.h"
#include "wire.h"

namespace {

using store::Event;

constexpr double kDay = 86400.0;

struct StoredEvent {
  Event event;
  double end = 0;
};

class LongImport : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
    s.queryWindowSeconds = store::maxQuerySpanSeconds;
    s.answerQuery = [this](double from, double to) -> std::optional<std::vector<Event>> {
      ++answered;
      if (std::find(nilWindows.begin(), nilWindows.end(), answered) != nilWindows.end()) {
        return std::nullopt;
      }
      // What one EventKit query searches: the first four years of its range at most.
      const double reach = std::min(to, from + 1461 * kDay);
      std::vector<Event> found;
      for (const auto& stored : stored) {
        if (stored.event.startDate < reach && stored.end > from) found.push_back(stored.event);
      }
      return found;
    };
  }

  void addEvent(const std::string& id, double startDays, double endDays) {
    stored.push_back({Event{id, "t", now + startDays * kDay, false}, now + endDays * kDay});
  }

  std::string run(std::int64_t daysAhead) {
    s.standardInput = R"({"action":"import","daysAhead":)" + std::to_string(daysAhead) + "}";
    EXPECT_EQ(agent_test::runAgent(), 0);
    return agent_test::onlyResponse();
  }

  std::vector<std::string> importedIds(std::int64_t daysAhead) {
    const auto response = agent::decodeHelperResponse(run(daysAhead));
    std::vector<std::string> ids;
    if (!response || !response->ok() || !response->events()) {
      ADD_FAILURE() << agent_test::standardOutput();
      return ids;
    }
    for (const auto& payload : *response->events()) ids.push_back(payload.id());
    return ids;
  }

  fake::State& s = fake::state();
  const double now = s.wallClockAtStart;
  std::vector<StoredEvent> stored;
  std::vector<int> nilWindows;  // 1 for the first query
  int answered = 0;
};

TEST_F(LongImport, TenYearsAreAskedForInConsecutiveWindowsAndMergedInOrder) {
  // In the store's order, latest first, so that only the sort puts them in order.
  addEvent("year 9", 3300, 3300.1);
  addEvent("weekly", 2000, 2000.1);  // two occurrences of one repeating event
  addEvent("across the first boundary", 1459, 1462);
  addEvent("weekly", 1007, 1007.1);
  addEvent("year 1", 100, 100.1);
  addEvent("under way", -0.5, 0.5);
  EXPECT_EQ(importedIds(3650),
            (std::vector<std::string>{"under way", "year 1", "weekly", "across the first boundary",
                                      "weekly", "year 9"}));
  ASSERT_EQ(s.queries.size(), 3u);
  EXPECT_EQ(s.queries.front().start, now);
  EXPECT_EQ(s.queries.back().end, now + 3650 * kDay);
  for (std::size_t i = 0; i < s.queries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(s.queries[i].end - s.queries[i].start, store::maxQuerySpanSeconds);
    if (i > 0) {
      EXPECT_EQ(s.queries[i].start, s.queries[i - 1].end);
    }
  }
}

// The earliest 40 of all windows, whichever window gave them; a window that answers nothing
// adds nothing and loses the others nothing.
TEST_F(LongImport, TheCapAndAWindowWithoutAnswerSpanTheWindows) {
  for (int i = 29; i >= 0; --i) addEvent("late " + std::to_string(i), 3000 + i, 3000.5 + i);
  for (int i = 0; i < 5; ++i) addEvent("middle " + std::to_string(i), 2000 + i, 2000.5 + i);
  for (int i = 14; i >= 0; --i) addEvent("early " + std::to_string(i), 10 + i, 10.5 + i);
  nilWindows = {2};
  std::vector<std::string> expected;
  for (int i = 0; i < 15; ++i) expected.push_back("early " + std::to_string(i));
  for (int i = 0; i < 25; ++i) expected.push_back("late " + std::to_string(i));
  EXPECT_EQ(importedIds(3650), expected);
}

TEST_F(LongImport, NoAnswerFromAnyWindowIsAnEmptyList) {
  addEvent("year 1", 100, 100.1);
  nilWindows = {1, 2, 3};
  EXPECT_EQ(run(3650), R"({"ok":true,"events":[]})");
  EXPECT_EQ(s.queries.size(), 3u);
}

TEST_F(LongImport, WindowsGrowWithTheRangeUpToTheMostAndALongerRangeIsRefused) {
  struct Case {
    std::int64_t days;
    std::size_t queries;
  };
  for (const Case& c :
       {Case{14, 1}, Case{1460, 1}, Case{1461, 2},
        Case{1460 * static_cast<std::int64_t>(store::maxQueryWindows), store::maxQueryWindows}}) {
    SCOPED_TRACE(c.days);
    fake::reset();
    SetUp();
    EXPECT_EQ(run(c.days), R"({"ok":true,"events":[]})");
    EXPECT_EQ(s.queries.size(), c.queries);
  }
  for (const std::int64_t days :
       {1460 * static_cast<std::int64_t>(store::maxQueryWindows) + 1, INT64_MAX}) {
    SCOPED_TRACE(days);
    fake::reset();
    SetUp();
    EXPECT_EQ(run(days), R"({"ok":false,"events":[],"error":")" +
                             std::string(store::tooLongRangeMessage) + R"("})");
    EXPECT_TRUE(s.queries.empty());
  }
}

}  // namespace
