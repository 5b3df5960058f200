/*
 * Puts export requests on the fake's standard input, runs the agent through `main` and checks both
 * the answer and what the store was asked to save. The fixture grants full access before a run, so
 * the action starts without a question to the user. Request times are milliseconds and store times
 * are seconds, hence the divisions by 1000. The last two tests call the repetition helpers
 * directly from tables, with no run of the agent.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "agent_run.h"
#include "export.h"
#include "fake.h"

namespace {

using store::RecurrenceRule;

class Export : public testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
  }
  // Status 0 is expected here even when the export fails: a missing title or a refused save shows
  // in the response alone.
  std::string exportResponse(const std::string& request) {
    s.standardInput = request;
    EXPECT_EQ(agent_test::runAgent(), 0);
    return agent_test::onlyResponse();
  }
  // Fails the test unless exactly one event was saved, but still returns a reference, to an empty
  // static event, so that the caller's checks can go on. Otherwise the reference points into the
  // fake's state and has to be read before the next reset.
  const store::NewEvent& saved() {
    static const store::NewEvent none;
    if (s.savedEvents.size() != 1) {
      ADD_FAILURE() << s.savedEvents.size() << " events saved";
      return none;
    }
    return s.savedEvents[0];
  }
  fake::State& s = fake::state();
};

// A null field counts as a missing one, while an empty title is accepted, as the edge value test
// below shows.
TEST_F(Export, WithoutTitleOrStartIsInvalidAndTouchesNoStore) {
  for (const std::string request : {
           R"({"action":"export","startDateMs":0})",
           R"({"action":"export","title":"x"})",
           R"({"action":"export","title":null,"startDateMs":0})",
           R"({"action":"export","title":"x","startDateMs":null,"recurrence":"daily"})",
           R"({"action":"export"})",
       }) {
    SCOPED_TRACE(request);
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
    EXPECT_EQ(exportResponse(request), R"({"ok":false,"error":"invalid export request"})");
    EXPECT_FALSE(fake::called("newEvent"));
    EXPECT_FALSE(fake::called("defaultCalendarForNewEvents"));
    EXPECT_FALSE(fake::called("saveEvent"));
  }
}

TEST_F(Export, SavesAFifteenMinuteEventAndAnswersOkOnly) {
  EXPECT_EQ(
      exportResponse(
          R"({"action":"export","title":"Stand-up","startDateMs":1767605400000.5,"daysAhead":3})"),
      R"({"ok":true})");
  const auto& event = saved();
  EXPECT_EQ(event.title, "Stand-up");
  // Exact equality holds because the expectation does the same division: the half millisecond is
  // kept, about 1767605400.0005 seconds, and the end is 900 seconds later.
  EXPECT_EQ(event.startDate, 1767605400000.5 / 1000);
  EXPECT_EQ(event.endDate, 1767605400000.5 / 1000 + 900);
  ASSERT_TRUE(event.calendar);
  EXPECT_EQ(event.calendar->identifier, "personal");
  EXPECT_FALSE(event.recurrenceRule);
  EXPECT_EQ(s.saveSpans, std::vector<int>{store::spanFutureEvents});
  EXPECT_FALSE(fake::called("eventsMatching"));
}

TEST_F(Export, EdgeValuesReachTheStoreAsGiven) {
  struct Case {
    std::string fields;
    std::string title;
    double start;
  };
  const std::string family =
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // Titles are cut to 80 visible characters, not bytes: `family` takes 18 bytes but counts as one,
  // so 79 letters and two of them make 81 and the second is dropped whole. Starts may be zero,
  // negative or far off; -1500 ms becomes -1.5 s.
  const std::vector<Case> cases = {
      {R"("title":"","startDateMs":0)", "", 0.0},
      {R"("title":"  ","startDateMs":-1500)", "  ", -1.5},
      {R"("title":")" + std::string(81, 'a') + R"(","startDateMs":1)", std::string(80, 'a'), 0.001},
      {R"("title":")" + std::string(79, 'a') + family + family + R"(","startDateMs":2e15)",
       std::string(79, 'a') + family, 2e12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    fake::reset();
    s.authorizationStatus = store::statusFullAccess;
    EXPECT_EQ(exportResponse(R"({"action":"export",)" + c.fields + "}"), R"({"ok":true})");
    EXPECT_EQ(saved().title, c.title);
    EXPECT_EQ(saved().startDate, c.start);
    EXPECT_EQ(saved().endDate, c.start + 900);
  }
}

TEST_F(Export, NoDefaultCalendarIsPassedOn) {
  // Without a default calendar the event is still saved, with its calendar left unset.
  s.defaultCalendar = std::nullopt;
  EXPECT_EQ(exportResponse(R"({"action":"export","title":"x","startDateMs":0})"), R"({"ok":true})");
  EXPECT_FALSE(saved().calendar);
}

TEST_F(Export, ARefusedSaveAnswersWithTheStoreError) {
  s.saveError = store::StoreError{"No space left on device: the event was not saved."};
  EXPECT_EQ(
      exportResponse(R"({"action":"export","title":"x","startDateMs":0,"recurrence":"daily"})"),
      R"({"ok":false,"error":"No space left on device: the event was not saved."})");
  EXPECT_EQ(fake::callCount("saveEvent"), 1);
  EXPECT_EQ(fake::callCount("endProcess"), 1);
}

TEST_F(Export, TheRequestedRepetitionIsSaved) {
  EXPECT_EQ(
      exportResponse(
          R"({"action":"export","title":"x","startDateMs":0,"recurrence":"weekly","weeklyDays":[3,1,1]})"),
      R"({"ok":true})");
  ASSERT_TRUE(saved().recurrenceRule);
  EXPECT_EQ(saved().recurrenceRule->frequency, store::frequencyWeekly);
  EXPECT_EQ(saved().recurrenceRule->interval, 1);
  // Request day n becomes n + 1, and neither order nor duplicates change: 3, 1, 1 gives 4, 2, 2.
  EXPECT_EQ(saved().recurrenceRule->daysOfTheWeek, (std::vector<int>{4, 2, 2}));
}

TEST(RecurrenceRule, FromNameAndDays) {
  const auto Days = [](std::vector<std::int64_t> days) {
    return std::optional<std::vector<std::int64_t>>(std::move(days));
  };
  struct Case {
    std::optional<std::string> recurrence;
    std::optional<std::vector<std::int64_t>> weeklyDays;
    std::optional<RecurrenceRule> expected;
  };
  const auto weekly = [](std::vector<int> days) {
    return RecurrenceRule{store::frequencyWeekly, 1, std::move(days)};
  };
  const RecurrenceRule daily{store::frequencyDaily, 1, {}};
  // Names must match to the letter, so other case or a stray space gives no rule. `daily` ignores
  // the days, `weekdays` replaces them with 2 to 6, and `weekly` without a day gives no rule
  // instead of a rule with no days.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, Days({1, 2}), std::nullopt},
      {"daily", std::nullopt, daily},
      {"daily", Days({1}), daily},
      {"weekdays", Days({0, 6}), weekly({2, 3, 4, 5, 6})},
      {"weekdays", std::nullopt, weekly({2, 3, 4, 5, 6})},
      {"weekly", Days({1, 3, 5}), weekly({2, 4, 6})},
      {"weekly", Days({3, 1, 1}), weekly({4, 2, 2})},
      {"weekly", Days({7}), weekly({7})},
      {"weekly", Days({-1}), weekly({7})},
      {"weekly", Days({0, 6}), weekly({1, 7})},
      {"weekly", Days({}), std::nullopt},
      {"weekly", std::nullopt, std::nullopt},
      {"Weekly", Days({1}), std::nullopt},
      {"DAILY", std::nullopt, std::nullopt},
      {" weekly", Days({1}), std::nullopt},
      {"daily ", std::nullopt, std::nullopt},
      {"monthly", Days({1}), std::nullopt},
      {"", Days({1}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recurrence.value_or("<absent>"));
    const auto rule = agent::recurrenceRule(c.recurrence, c.weeklyDays);
    ASSERT_EQ(rule.has_value(), c.expected.has_value());
    if (!rule) continue;
    EXPECT_EQ(rule->frequency, c.expected->frequency);
    EXPECT_EQ(rule->interval, 1);
    EXPECT_EQ(rule->daysOfTheWeek, c.expected->daysOfTheWeek);
  }
}

TEST(EkWeekday, MapsRequestDaysToPlatformWeekdays) {
  // Only 0 to 6 are shifted by one; any other value gives 7. The range has to be settled on the
  // full 64 bits before adding, as the largest value plus one would overflow.
  const std::vector<std::pair<std::int64_t, int>> cases = {
      {0, 1},
      {1, 2},
      {2, 3},
      {3, 4},
      {4, 5},
      {5, 6},
      {6, 7},
      {7, 7},
      {100, 7},
      {-1, 7},
      {std::numeric_limits<std::int64_t>::max(), 7},
      {std::numeric_limits<std::int64_t>::min(), 7},
      {4294967297, 7},  // would be 1 if cut to 32 bits
  };
  for (const auto& [from, expected] : cases) {
    EXPECT_EQ(agent::ekWeekday(from), expected) << from;
  }
}

}  // namespace
