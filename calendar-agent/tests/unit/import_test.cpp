/*
 * Runs the import action against the fake store and checks the time window it queries, which
 * events it keeps and how each is mapped to the answer. Events are ordered by start, cut to 40 and
 * only then mapped, and several tests depend on that order of steps. The fixture reads the
 * response back through the agent's own decoder, so tests that care about the exact text compare
 * `onlyResponse` as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "agent_run.h"
#include "fake.h"
#include "import.h"
#include "records.h"
#include "wire.h"

namespace {

using store::Event;

class Import : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
  }

  // Runs an import of the given request text and reads its response back.
  agent::HelperResponse import(const std::string& request = R"({"action":"import"})") {
    s.standardInput = request;
    EXPECT_EQ(agent_test::runAgent(), 0);
    const auto response = agent::decodeHelperResponse(agent_test::onlyResponse());
    if (!response) {
      ADD_FAILURE() << "no response: " << agent_test::standardOutput();
      return agent::HelperResponse(false, std::nullopt, std::nullopt);
    }
    EXPECT_TRUE(response->ok());
    EXPECT_FALSE(response->error());
    // A response without events becomes an empty list, so callers can dereference `events()`.
    // Tests that must tell absent from empty compare the raw text.
    if (!response->events())
      return agent::HelperResponse(false, std::vector<agent::CalendarEventPayload>{}, std::nullopt);
    return *response;
  }
  std::vector<std::string> importedIds() {
    std::vector<std::string> ids;
    const auto response = import();
    for (const auto& payload : *response.events()) ids.push_back(payload.id());
    return ids;
  }

  fake::State& s = fake::state();
};

TEST_F(Import, WindowIsAtLeastOneCalendarDayFromNow) {
  struct Case {
    std::string daysAhead;
    std::int64_t days;
  };
  // Anything below 1 gives one day, null gives 14, and there is no upper limit: the largest 64-bit
  // number reaches the calendar unchanged.
  const std::vector<Case> cases = {
      {"1", 1},     {"0", 1},
      {"-5", 1},    {"-9223372036854775808", 1},
      {"2", 2},     {"40", 40},
      {"null", 14}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.daysAhead);
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
    s.wallClockAtStart = 1767225600.5;
    // A pretend day of 1000 seconds shows that the end comes from the calendar and not from a
    // multiple of 86400: two days end at start + 2000.
    s.addCalendarDays = [](double instant, std::int64_t days) {
      return instant + static_cast<double>(days) * 1000.0;
    };
    import(R"({"action":"import","daysAhead":)" + c.daysAhead + "}");
    ASSERT_EQ(s.calendarDayAdditions.size(), 1u);
    EXPECT_EQ(s.calendarDayAdditions[0].first, 1767225600.5);
    EXPECT_EQ(s.calendarDayAdditions[0].second, c.days);
    ASSERT_EQ(s.queries.size(), 1u);
    EXPECT_EQ(s.queries[0].start, 1767225600.5);
    EXPECT_EQ(s.queries[0].end, 1767225600.5 + static_cast<double>(c.days) * 1000.0);
  }
}

TEST_F(Import, AnUnformableEndDateGivesAnEmptyWindow) {
  // The calendar may fail to form a date that far off; the end then falls back to the start, and
  // the query is still made.
  s.addCalendarDays = [](double, std::int64_t) { return std::optional<double>(); };
  const auto response = import(R"({"action":"import","daysAhead":9223372036854775807})");
  ASSERT_EQ(s.queries.size(), 1u);
  EXPECT_EQ(s.queries[0].start, s.queries[0].end);
  EXPECT_EQ(s.queries[0].start, s.wallClockAtStart);
  EXPECT_EQ(agent_test::onlyResponse(), R"({"ok":true,"events":[]})");
}

TEST_F(Import, NoAnswerFromTheQueryIsAnEmptyList) {
  // No list at all from the query is answered as success, unlike an unavailable store, which is
  // tested at the end.
  s.events = std::nullopt;
  import();
  EXPECT_EQ(agent_test::onlyResponse(), R"({"ok":true,"events":[]})");
}

TEST_F(Import, KeepsTheFortyEarliestInOrder) {
  std::vector<Event> events;
  // Built latest first, so the cut must come after the ordering: cutting first would keep E41 to
  // E2 and lose E1.
  for (int i = 41; i >= 1; --i) {
    events.push_back({"E" + std::to_string(i), "t", 1767225600.0 + i * 60.0, false});
  }
  s.events = events;
  const auto ids = importedIds();
  std::vector<std::string> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back("E" + std::to_string(i));
  EXPECT_EQ(ids, expected);
}

TEST_F(Import, EqualStartsKeepTheStoreOrder) {
  // Neither the all-day flag nor a repeated identifier changes the order or drops an event: both
  // `tie-a` entries stay, in their places among the equal starts.
  s.events = std::vector<Event>{
      {"late", "t", 300.0, false}, {"tie-a", "t", 200.0, false}, {"early", "t", 100.0, true},
      {"tie-b", "t", 200.0, true}, {"tie-c", "t", 200.0, false}, {"tie-a", "t", 200.0, false},
  };
  EXPECT_EQ(importedIds(),
            (std::vector<std::string>{"early", "tie-a", "tie-b", "tie-c", "tie-a", "late"}));
}

TEST_F(Import, TiesAtTheCapKeepTheFirstReturned) {
  std::vector<Event> events;
  for (int i = 0; i < 45; ++i) events.push_back({"E" + std::to_string(i), "t", 500.0, false});
  s.events = events;
  const auto ids = importedIds();
  ASSERT_EQ(ids.size(), 40u);
  EXPECT_EQ(ids.front(), "E0");
  EXPECT_EQ(ids.back(), "E39");
}

TEST_F(Import, MapsEachField) {
  const std::string title79 = std::string(79, 'a');
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // Five bytes that count as one character, so 81 of them are cut to 80, which is 400 bytes.
  const std::string combining = "o\xCC\x88\xCC\x81";
  s.events = std::vector<Event>{
      {"no-title", std::nullopt, 1.0, false},
      {"empty-title", "", 2.0, true},
      {"blank-title", "   ", 3.0, false},
      {"long-title", std::string(100, 'x'), 4.0, false},
      {"emoji-at-limit", title79 + family, 5.0, false},
      {"emoji-past-limit", title79 + "b" + family, 6.0, false},
      {"combining-past-limit",
       [&] {
         std::string t;
         for (int i = 0; i < 81; ++i) t += combining;
         return t;
       }(),
       7.0, false},
      {"quarter-second", "q", 1767261600.25, false},
      {"negative", "n", -86400.5, true},
  };
  std::string eightyCombining;
  for (int i = 0; i < 80; ++i) eightyCombining += combining;
  // In order of start, so `negative`, last in the store, comes first. Only a missing title gets
  // the default; empty and blank ones stay. A start is multiplied by 1000 with its fraction:
  // -86400.5 s gives -86400500 ms.
  const std::vector<agent::CalendarEventPayload> expected = {
      {"negative", "n", -86400500.0, true},
      {"no-title", "Calendar event", 1000.0, false},
      {"empty-title", "", 2000.0, true},
      {"blank-title", "   ", 3000.0, false},
      {"long-title", std::string(80, 'x'), 4000.0, false},
      {"emoji-at-limit", title79 + family, 5000.0, false},
      {"emoji-past-limit", title79 + "b", 6000.0, false},
      {"combining-past-limit", eightyCombining, 7000.0, false},
      {"quarter-second", "q", 1767261600250.0, false},
  };
  EXPECT_EQ(*import().events(), expected);
  EXPECT_NE(agent_test::onlyResponse().find(R"("startMs":1767261600250.0)"), std::string::npos);
  EXPECT_FALSE(fake::called("randomUuid"));
}

TEST_F(Import, EventsWithoutIdentifierGetAFreshUuidEach) {
  s.uuids = {"5D7A1C3E-8B2F-4A6D-9E0C-1F2A3B4C5D6E", "0B9E4F21-6C3D-4E8A-B7F5-2A1C9D8E7F60"};
  s.events = std::vector<Event>{
      {std::nullopt, "a", 1.0, false}, {"kept", "b", 2.0, false}, {std::nullopt, "c", 3.0, false}};
  EXPECT_EQ(importedIds(), (std::vector<std::string>{"5D7A1C3E-8B2F-4A6D-9E0C-1F2A3B4C5D6E", "kept",
                                                     "0B9E4F21-6C3D-4E8A-B7F5-2A1C9D8E7F60"}));
  EXPECT_EQ(s.uuidsIssued, 2);
}

TEST_F(Import, OnlyKeptEventsAreMapped) {
  std::vector<Event> events;
  // With no identifier on any of the 60, mapping before the cut would issue 60 identifiers instead
  // of 40.
  for (int i = 0; i < 60; ++i) events.push_back({std::nullopt, std::nullopt, 1.0 * i, false});
  s.events = events;
  EXPECT_EQ(import().events()->size(), 40u);
  EXPECT_EQ(s.uuidsIssued, 40);
}

TEST_F(Import, StartsWithoutAFiniteValueAreLeftOut) {
  const double infinity = std::numeric_limits<double>::infinity();
  // The value must be finite in milliseconds too: 1e306 s is finite, but times 1000 it passes the
  // largest double, about 1.8e308. Such numbers have no JSON form, and a NaN would also upset an
  // ordering by start.
  s.events =
      std::vector<Event>{{"nan", "t", std::nan(""), false}, {"ok-late", "t", 20.0, false},
                         {"inf", "t", infinity, false},     {"overflows-in-ms", "t", 1e306, false},
                         {"ok-early", "t", 10.0, false},    {"minus-inf", "t", -infinity, false}};
  EXPECT_EQ(importedIds(), (std::vector<std::string>{"ok-early", "ok-late"}));
}

TEST_F(Import, IsCalledWithTheStoreAndDaysDirectly) {
  try {
    // `fetchEvents` answers and ends the process itself, which the fake turns into an exception,
    // so coming back is a failure. The lower bound of one day applies here as well, without any
    // request: -5 gives 86400 seconds.
    agent::fetchEvents(*store::openEventStore(), -5);
    ADD_FAILURE() << "fetchEvents came back";
  } catch (const fake::ProcessEnded& ended) {
    EXPECT_EQ(ended.status, 0);
  }
  ASSERT_EQ(s.queries.size(), 1u);
  EXPECT_EQ(s.queries[0].end - s.queries[0].start, 86400.0);
}

}  // namespace

namespace {

// A store whose service is there but out of reach answers with its reason, never with a list
// that would tell the user they have no events; the exact document is the wire format's.
TEST(ImportFromAnUnavailableStore, AnswersTheReasonWithAnEmptyList) {
  fake::reset();
  fake::State& s = fake::state();
  s.authorizationStatus = store::statusFullAccess;
  // An event is present to show that it does not slip into the answer, and the quoted word in the
  // reason checks its escaping.
  s.events = std::vector<store::Event>{{"a", "Kept", 1e9, false}};
  s.unavailable = store::StoreError{"The calendar service is not available: \"why\""};
  s.standardInput = R"({"action":"import"})";
  EXPECT_EQ(agent_test::runAgent(), 0);
  EXPECT_EQ(agent_test::onlyResponse(),
            R"({"ok":false,"events":[],"error":"The calendar service is not available: \"why\""})");
  EXPECT_FALSE(fake::called("eventsMatching"));
}

}  // namespace
