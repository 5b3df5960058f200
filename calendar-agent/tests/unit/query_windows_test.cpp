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
        const bool startsInReach = inclusiveEnd ? stored.event.startDate <= reach
                                                : stored.event.startDate < reach;
        if (startsInReach && stored.end > from) found.push_back(stored.event);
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
  // Whether a query also gives the events that start exactly on its end: EventKit does not
  // say, so the agent must be right either way.
  bool inclusiveEnd = false;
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

// Windows of ten days, so that boundaries are easy to hit: each event comes once whether or
// not the store takes a window's end as part of it, and once the earliest 40 are known no
// later window is asked.
TEST_F(LongImport, BoundariesGiveEachEventOnceAndTheCapEndsTheQueries) {
  struct Span {
    std::string id;
    double startDays;
    double endDays;
  };
  struct Case {
    std::string name;
    bool inclusiveEnd;
    std::vector<Span> events;
    std::int64_t days;
    std::vector<std::string> expected;
    std::size_t queries;
  };
  auto numbered = [](const std::string& prefix, int count, double firstDay, double stepDays) {
    std::vector<Span> spans;
    for (int i = 0; i < count; ++i) {
      const double start = firstDay + i * stepDays;
      spans.push_back({prefix + std::to_string(i), start, start + 0.01});
    }
    return spans;
  };
  auto ids = [](const std::vector<Span>& spans) {
    std::vector<std::string> names;
    for (const auto& span : spans) names.push_back(span.id);
    return names;
  };
  auto joined = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const auto forty = numbered("early ", 40, 0.5, 0.2);
  const auto thirtyNine = numbered("early ", 39, 0.5, 0.2);
  const auto later = numbered("later ", 5, 25, 1);
  const std::vector<Span> onBoundary = {{"on the boundary", 10, 10.5}};
  const std::vector<Case> cases = {
      {"on a boundary, end exclusive", false, onBoundary, 30, {"on the boundary"}, 3},
      {"on a boundary, end inclusive", true, onBoundary, 30, {"on the boundary"}, 3},
      {"across three windows", true, {{"three windows", 5, 25}}, 30, {"three windows"}, 3},
      {"the cap in the first window", false, joined(forty, later), 50, ids(forty), 1},
      // The first window gives 40 with the boundary event, which it leaves to the second.
      {"the cap reached with the boundary event", true,
       joined(joined(thirtyNine, onBoundary), later), 50,
       joined(ids(thirtyNine), ids(onBoundary)), 2},
      {"the cap reached in the last window", false, joined(thirtyNine, later), 30,
       joined(ids(thirtyNine), std::vector<std::string>{"later 0"}), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    SetUp();
    stored.clear();
    answered = 0;
    inclusiveEnd = c.inclusiveEnd;
    s.queryWindowSeconds = 10 * kDay;
    for (const Span& span : c.events) addEvent(span.id, span.startDays, span.endDays);
    EXPECT_EQ(importedIds(c.days), c.expected);
    EXPECT_EQ(s.queries.size(), c.queries);
  }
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
