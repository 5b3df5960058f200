/*
 * Tests the JSON text exchanged with the helper in both directions: reading requests and
 * responses, writing them, and reading back what was written. The readers and writers return an
 * optional, and nothing stands for a refused document or a value that cannot be written. Tables of
 * documents pin the exact results, and the round trips then cover values at the ends of their
 * ranges. The round trips alone would miss an error that writer and reader share, which is why the
 * writer tests compare with literal text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json_tree.h"
#include "wire.h"

namespace {

using agent::CalendarEventPayload;
using agent::HelperAction;
using agent::HelperRequest;
using agent::HelperResponse;
using std::nullopt;

constexpr auto importEvents = HelperAction::importEvents;
constexpr auto exportEvent = HelperAction::exportEvent;
// The ends of the accepted range for whole numbers. The documents below spell the same values in
// decimal, with neighbours one beyond each end that must be refused.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The arguments after the action are daysAhead, title, startDateMs, recurrence and weeklyDays, in
// that order. Several are optionals that accept nullopt alike, so a shifted argument can still
// compile and give a different request.
HelperRequest importWithDays(std::optional<std::int64_t> days) {
  return HelperRequest(importEvents, days, nullopt, nullopt, nullopt, nullopt);
}

// An empty vector is a present, empty list and differs from nullopt, which is an absent field.
HelperRequest importWithWeeklyDays(std::vector<std::int64_t> days) {
  return HelperRequest(importEvents, nullopt, nullopt, nullopt, nullopt, std::move(days));
}

// The document is a std::string rather than a C string because some cases hold NUL bytes, which
// would end a C string early and hide the text after them.
struct RequestCase {
  const char* what;
  std::string document;
  std::optional<HelperRequest> expected;  // nothing: the read fails
};

// One wrong field refuses the whole document; no partial request comes back. An optional field may
// be null, which reads the same as leaving it out, while the action must be present and match
// exactly, without regard for neither blanks nor case being close enough.
TEST(RequestReader, ReadsEachDocumentAsExpected) {
  // Whole numbers are judged by their text and not by their value as a double. 14.0000000000000001
  // would round to 14 and 1e-400 to 0, yet both are refused because a fraction is written, while
  // 1400E-2 is exactly 14 and passes. The range is judged the same way: 9223372036854775807.000 is
  // the largest value, and one more is refused, although the two are the same double. startDateMs
  // is a double, so 1e300 passes there and 1e400, which no finite double holds, does not.
  const std::vector<RequestCase> cases = {
      {"action only", R"({"action":"import"})", importWithDays(nullopt)},
      {"every field",
       R"({"action":"export","title":"Calendar event","startDateMs":1767605400000,)"
       R"("recurrence":"weekly","weeklyDays":[1,3]})",
       HelperRequest(exportEvent, nullopt, "Calendar event", 1767605400000.0, "weekly",
                     std::vector<std::int64_t>{1, 3})},
      {"every optional field null",
       R"({"action":"export","daysAhead":null,"title":null,"startDateMs":null,)"
       R"("recurrence":null,"weeklyDays":null})",
       HelperRequest(exportEvent, nullopt, nullopt, nullopt, nullopt, nullopt)},
      {"surrounding blanks", " \n\t{\"action\":\"import\"}\r\n ", importWithDays(nullopt)},
      {"byte order mark", "\xEF\xBB\xBF{\"action\":\"import\"}", importWithDays(nullopt)},

      // The action.
      {"no action", R"({"daysAhead":3})", nullopt},
      {"null action", R"({"action":null})", nullopt},
      {"action not a string", R"({"action":1})", nullopt},
      {"action in capitals", R"({"action":"Import"})", nullopt},
      {"action with a blank before", R"({"action":" import"})", nullopt},
      {"action with a blank after", R"({"action":"export "})", nullopt},
      {"other action", R"({"action":"delete"})", nullopt},
      {"empty action", R"({"action":""})", nullopt},
      {"action as an array", R"({"action":["import"]})", nullopt},

      // The top level.
      {"empty document", "", nullopt},
      {"blanks only", "  \n", nullopt},
      {"top-level array", R"([{"action":"import"}])", nullopt},
      {"top-level string", R"("import")", nullopt},
      {"top-level null", "null", nullopt},
      {"top-level number", "14", nullopt},
      {"not JSON", "action=import", nullopt},
      {"unterminated object", R"({"action":"import")", nullopt},
      {"trailing text", R"({"action":"import"} {})", nullopt},
      {"trailing NUL byte", std::string(R"({"action":"import"})") + '\0', nullopt},
      {"NUL byte before a second document",
       std::string(R"({"action":"import"})") + std::string(1, 0) + R"({"action":"export"})",
       nullopt},
      {"comment", R"({"action":"import"} // more)", nullopt},
      {"single quotes", "{'action':'import'}", nullopt},
      {"trailing comma", R"({"action":"import",})", nullopt},

      // daysAhead: a whole number within the signed 64-bit range, as written.
      {"daysAhead null", R"({"action":"import","daysAhead":null})", importWithDays(nullopt)},
      {"daysAhead negative", R"({"action":"import","daysAhead":-5})", importWithDays(-5)},
      {"daysAhead zero", R"({"action":"import","daysAhead":0})", importWithDays(0)},
      {"daysAhead with zero fraction", R"({"action":"import","daysAhead":14.0})",
       importWithDays(14)},
      {"daysAhead with exponent", R"({"action":"import","daysAhead":1.4e1})", importWithDays(14)},
      {"daysAhead with negative exponent", R"({"action":"import","daysAhead":1400E-2})",
       importWithDays(14)},
      {"daysAhead negative zero", R"({"action":"import","daysAhead":-0.0})", importWithDays(0)},
      {"daysAhead zero with a huge exponent", R"({"action":"import","daysAhead":0e999999})",
       importWithDays(0)},
      {"daysAhead largest", R"({"action":"import","daysAhead":9223372036854775807})",
       importWithDays(int64Max)},
      {"daysAhead smallest", R"({"action":"import","daysAhead":-9223372036854775808})",
       importWithDays(int64Min)},
      {"daysAhead largest with fraction digits",
       R"({"action":"import","daysAhead":9223372036854775807.000})", importWithDays(int64Max)},
      {"daysAhead largest plus one", R"({"action":"import","daysAhead":9223372036854775808})",
       nullopt},
      {"daysAhead smallest minus one", R"({"action":"import","daysAhead":-9223372036854775809})",
       nullopt},
      {"daysAhead unsigned maximum", R"({"action":"import","daysAhead":18446744073709551615})",
       nullopt},
      {"daysAhead beyond 64 bits", R"({"action":"import","daysAhead":99999999999999999999})",
       nullopt},
      {"daysAhead whole float out of range", R"({"action":"import","daysAhead":9.3e18})", nullopt},
      {"daysAhead largest double below the limit",
       R"({"action":"import","daysAhead":9.223372036854775e18})",
       importWithDays(9223372036854775000)},
      {"daysAhead fraction", R"({"action":"import","daysAhead":1.5})", nullopt},
      {"daysAhead fraction that rounds to whole",
       R"({"action":"import","daysAhead":14.0000000000000001})", nullopt},
      {"daysAhead tiny fraction", R"({"action":"import","daysAhead":1e-400})", nullopt},
      {"daysAhead string of digits", R"({"action":"import","daysAhead":"14"})", nullopt},
      {"daysAhead boolean", R"({"action":"import","daysAhead":true})", nullopt},
      {"daysAhead array", R"({"action":"import","daysAhead":[14]})", nullopt},
      {"daysAhead object", R"({"action":"import","daysAhead":{}})", nullopt},

      // title and recurrence: strings of any content.
      {"empty title", R"({"action":"export","title":""})",
       HelperRequest(exportEvent, nullopt, "", nullopt, nullopt, nullopt)},
      {"title with escapes", R"({"action":"export","title":"a\"b\\c\n\u00e9\ud83d\ude00"})",
       HelperRequest(exportEvent, nullopt, "a\"b\\c\n\xC3\xA9\xF0\x9F\x98\x80", nullopt, nullopt,
                     nullopt)},
      {"title number", R"({"action":"export","title":5})", nullopt},
      {"title boolean", R"({"action":"export","title":false})", nullopt},
      {"empty recurrence", R"({"action":"export","recurrence":""})",
       HelperRequest(exportEvent, nullopt, nullopt, nullopt, "", nullopt)},
      {"recurrence array", R"({"action":"export","recurrence":["daily"]})", nullopt},

      // Bytes that are not UTF-8 or not Unicode.
      {"invalid UTF-8 in the title", "{\"action\":\"export\",\"title\":\"a\xFF\"}", nullopt},
      {"overlong UTF-8 in the title", "{\"action\":\"export\",\"title\":\"\xC0\xAF\"}", nullopt},
      {"encoded surrogate in the title", "{\"action\":\"export\",\"title\":\"\xED\xA0\x80\"}",
       nullopt},
      {"escaped lone surrogate", R"({"action":"export","title":"\ud800"})", nullopt},
      {"invalid UTF-8 in an ignored key", "{\"action\":\"import\",\"\xFE\":1}", nullopt},
      {"invalid UTF-8 outside strings", "{\"action\":\"import\"}\xFF", nullopt},

      // startDateMs: any number.
      {"startDateMs whole", R"({"action":"export","startDateMs":1767605400000})",
       HelperRequest(exportEvent, nullopt, nullopt, 1767605400000.0, nullopt, nullopt)},
      {"startDateMs fraction", R"({"action":"export","startDateMs":-1.25})",
       HelperRequest(exportEvent, nullopt, nullopt, -1.25, nullopt, nullopt)},
      {"startDateMs beyond 64-bit integers", R"({"action":"export","startDateMs":1e300})",
       HelperRequest(exportEvent, nullopt, nullopt, 1e300, nullopt, nullopt)},
      {"startDateMs beyond the floating-point range", R"({"action":"export","startDateMs":1e400})",
       nullopt},
      {"startDateMs string", R"({"action":"export","startDateMs":"0"})", nullopt},
      {"startDateMs boolean", R"({"action":"export","startDateMs":true})", nullopt},

      // weeklyDays: an array of whole numbers.
      {"weeklyDays empty", R"({"action":"import","weeklyDays":[]})", importWithWeeklyDays({})},
      {"weeklyDays out of weekday range kept",
       R"({"action":"import","weeklyDays":[3,1,1,-1,7,6.0]})",
       importWithWeeklyDays({3, 1, 1, -1, 7, 6})},
      {"weeklyDays with null", R"({"action":"import","weeklyDays":[1,null]})", nullopt},
      {"weeklyDays with string", R"({"action":"import","weeklyDays":["1"]})", nullopt},
      {"weeklyDays with fraction", R"({"action":"import","weeklyDays":[1.5]})", nullopt},
      {"weeklyDays with out-of-range number",
       R"({"action":"import","weeklyDays":[9223372036854775808]})", nullopt},
      {"weeklyDays nested", R"({"action":"import","weeklyDays":[[1]]})", nullopt},
      {"weeklyDays a number", R"({"action":"import","weeklyDays":1})", nullopt},
      {"weeklyDays an object", R"({"action":"import","weeklyDays":{"0":1}})", nullopt},

      // Other keys are ignored whatever their values; of repeated keys the last counts.
      {"extra keys",
       R"({"extra":{"nested":[1,{"deeper":null}],"x":"14"},"action":"import","daysAhead":3,)"
       R"("DaysAhead":"bad","events":[null]})",
       importWithDays(3)},
      {"repeated action, last counts", R"({"action":"delete","action":"import"})",
       importWithDays(nullopt)},
      {"repeated action, last bad", R"({"action":"import","action":"delete"})", nullopt},
      {"repeated daysAhead", R"({"action":"import","daysAhead":"x","daysAhead":2})",
       importWithDays(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are optionals, so one comparison covers refused documents and the field values of
    // accepted ones. EXPECT lets the loop go on after a failure, and the trace names the case.
    EXPECT_EQ(agent::decodeHelperRequest(c.document), c.expected);
  }
}

// Deep and wide values in an ignored key are read in linear time and without recursion.
TEST(RequestReader, SurvivesDeepAndWideIgnoredValues) {
  const std::size_t depth = 100000;
  // The valid action comes before the deep value, so a reader that stopped once it had the action
  // would pass here and be caught by the truncated copy below.
  const std::string deep =
      "{\"action\":\"import\",\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
  EXPECT_EQ(agent::decodeHelperRequest(deep), importWithDays(nullopt));
  // Dropping the last two characters removes the closing brace and one bracket, so the innermost
  // 99999 arrays close and the outermost stays open. The document must be refused even though its
  // action was complete.
  EXPECT_EQ(agent::decodeHelperRequest(deep.substr(0, deep.size() - 2)), nullopt);

  std::string wide = "{\"wide\":{";
  for (int i = 0; i < 100000; ++i) {
    // The comma goes before each key but the first, which gives "k0":0,"k1":1 and so on with no
    // trailing comma, since that would make the document invalid.
    wide += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  // The fields that count come after the wide object, so the reader has to get past all of its
  // keys to find them.
  wide += "},\"action\":\"import\",\"daysAhead\":7}";
  EXPECT_EQ(agent::decodeHelperRequest(wide), importWithDays(7));
}

// Calls the conversion directly, so it can also pass text that JSON does not allow, such as the
// leading zeros in the last case, which give 1.
TEST(NumberText, WholeValuesAreExact) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> expected;
  };
  // The exponent moves the decimal point, and just zeros may remain behind it: 12.340e2 becomes
  // 1234.0 and is whole, while 1e-1 leaves a 1 behind the point. Exponents of twenty nines do not
  // fit in 64 bits themselves, so they must be refused without wrapping round to a small value. A
  // zero is whole whatever its exponent, as 0.00e5 shows.
  const std::vector<Case> cases = {
      {"0", 0},
      {"-0", 0},
      {"100e-2", 1},
      {"0.00e5", 0},
      {"12.340e2", 1234},
      {"1E18", 1000000000000000000},
      {"1e19", nullopt},
      {"-9.223372036854775808e18", int64Min},
      {"-9.223372036854775809e18", nullopt},
      {"0.1", nullopt},
      {"1e-1", nullopt},
      {"5e99999999999999999999", nullopt},
      {"5e-99999999999999999999", nullopt},
      {"0000000000000000000000001", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(agent::wholeNumberFromNumberText(c.text), c.expected);
  }
}

// The writer test repeats this id, title and start as literal JSON, so a change here needs the
// same change there. The same holds for the all-day event, which the payload test spells out too.
CalendarEventPayload timedEvent() {
  return CalendarEventPayload("5D7A1C3E-8B2F-4A6D-9E0C-1F2A3B4C5D6E", "Calendar event",
                              1767261600000.0, false);
}

CalendarEventPayload allDayEvent() {
  return CalendarEventPayload("0B9E4F21-6C3D-4E8A-B7F5-2A1C9D8E7F60", "Calendar event",
                              1767312000000.0, true);
}

// An absent field leaves its key out, while an empty list or empty string is written: no events
// gives {"ok":true}, an empty vector gives "events":[].
TEST(ResponseWriter, WritesCompactDocumentsWithKeysInOrder) {
  struct Case {
    const char* what;
    HelperResponse response;
    std::string expected;
  };
  // A whole startMs keeps its ".0" in the text, and a fraction is written as it is, as in
  // 1767261600000.25. Text that is not UTF-8 does not make the writer fail: the FF and the
  // truncated E2 82 each become one replacement character, so two bytes of one cut sequence give
  // one replacement, not two.
  const std::vector<Case> cases = {
      {"finished export", HelperResponse(true, nullopt, nullopt), R"({"ok":true})"},
      {"import without events", HelperResponse(true, std::vector<CalendarEventPayload>{}, nullopt),
       R"({"ok":true,"events":[]})"},
      {"refused import",
       HelperResponse(false, std::vector<CalendarEventPayload>{}, "calendar_permission_disabled"),
       R"({"ok":false,"events":[],"error":"calendar_permission_disabled"})"},
      {"refused export", HelperResponse(false, nullopt, "invalid export request"),
       R"({"ok":false,"error":"invalid export request"})"},
      {"empty error", HelperResponse(false, nullopt, ""), R"({"ok":false,"error":""})"},
      {"two events",
       HelperResponse(true, std::vector<CalendarEventPayload>{timedEvent(), allDayEvent()},
                      nullopt),
       R"({"ok":true,"events":[{"id":"5D7A1C3E-8B2F-4A6D-9E0C-1F2A3B4C5D6E",)"
       R"("title":"Calendar event","startMs":1767261600000.0,"isAllDay":false},)"
       R"({"id":"0B9E4F21-6C3D-4E8A-B7F5-2A1C9D8E7F60","title":"Calendar event",)"
       R"("startMs":1767312000000.0,"isAllDay":true}]})"},
      {"fraction of a millisecond, text escapes and non-ASCII",
       HelperResponse(true,
                      std::vector<CalendarEventPayload>{CalendarEventPayload(
                          "", "\"Caf\xC3\xA9\"\n\t\x01", 1767261600000.25, false)},
                      nullopt),
       "{\"ok\":true,\"events\":[{\"id\":\"\",\"title\":\"\\\"Caf\xC3\xA9\\\"\\n\\t\\u0001\","
       "\"startMs\":1767261600000.25,\"isAllDay\":false}]}"},
      {"invalid UTF-8 replaced",
       HelperResponse(false, nullopt, std::string("disk \xFF full\xE2\x82")),
       "{\"ok\":false,\"error\":\"disk \xEF\xBF\xBD full\xEF\xBF\xBD\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(agent::encode(c.response), c.expected);
  }
}

// The payload has an encode of its own, which must give the same object text as the event inside a
// response.
TEST(PayloadWriter, WritesAllFourKeysInOrder) {
  EXPECT_EQ(agent::encode(allDayEvent()),
            R"({"id":"0B9E4F21-6C3D-4E8A-B7F5-2A1C9D8E7F60","title":"Calendar event",)"
            R"("startMs":1767312000000.0,"isAllDay":true})");
}

// JSON has no notation for NaN or the infinities, so the writer must return nothing rather than
// text that a reader would refuse.
TEST(ResponseWriter, FailsForStartsThatAreNotFinite) {
  for (const double startMs : {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(startMs);
    const CalendarEventPayload bad("id", "t", startMs, false);
    // The bad event follows a good one, so this also shows that the events before it are not
    // returned as a partial document.
    EXPECT_EQ(agent::encode(HelperResponse(
                  true, std::vector<CalendarEventPayload>{timedEvent(), bad}, nullopt)),
              nullopt);
    EXPECT_EQ(agent::encode(bad), nullopt);
    EXPECT_EQ(agent::encode(HelperRequest(exportEvent, nullopt, "t", startMs, nullopt, nullopt)),
              nullopt);
  }
}

TEST(RequestWriter, WritesPresentFieldsInOrder) {
  EXPECT_EQ(agent::encode(importWithDays(nullopt)), R"({"action":"import"})");
  // An empty title is written because it is present, and the negative daysAhead goes out
  // unchanged: the writer does not judge ranges. daysAhead has no decimal point, while startDateMs
  // keeps its fraction.
  EXPECT_EQ(agent::encode(HelperRequest(exportEvent, -3, "", 1767605400000.5, "weekly",
                                        std::vector<std::int64_t>{1, 3})),
            R"({"action":"export","daysAhead":-3,"title":"","startDateMs":1767605400000.5,)"
            R"("recurrence":"weekly","weeklyDays":[1,3]})");
  EXPECT_EQ(agent::encode(importWithWeeklyDays({})), R"({"action":"import","weeklyDays":[]})");
}

TEST(RoundTrip, RequestsReadBackUnchanged) {
  // The numbers test that no digits are lost. int64Max and int64Min would change if they went
  // through a double, and 123456789012345680.0 lies above the range where doubles hold every whole
  // number. The last two starts are the double of greatest magnitude, negated, and the smallest
  // one above zero.
  const std::vector<HelperRequest> requests = {
      importWithDays(nullopt),
      importWithDays(int64Max),
      importWithDays(int64Min),
      importWithWeeklyDays({}),
      HelperRequest(exportEvent, 0,
                    "Caf\xC3\xA9 \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 \"q\"",
                    1767605400000.125, "weekdays", std::vector<std::int64_t>{int64Min, 0, 6, 7}),
      HelperRequest(exportEvent, nullopt, "", 0.0, "", nullopt),
      HelperRequest(exportEvent, nullopt, "x", 123456789012345680.0, nullopt, nullopt),
      HelperRequest(exportEvent, nullopt, "x", -1.7976931348623157e308, nullopt, nullopt),
      HelperRequest(exportEvent, nullopt, "x", 5e-324, nullopt, nullopt),
  };
  for (const auto& request : requests) {
    const auto text = agent::encode(request);
    // ASSERT ends the test here if nothing was written, because the lines below dereference the
    // optional.
    ASSERT_TRUE(text);
    SCOPED_TRACE(*text);
    EXPECT_EQ(agent::decodeHelperRequest(*text), request);
  }
}

TEST(RoundTrip, ResponsesReadBackUnchanged) {
  // The last response has ok, events and an error all at once: the fields are carried
  // independently, and neither side rejects the combination. Its starts include a small negative
  // fraction and 1e20, which is beyond 64-bit integers.
  const std::vector<HelperResponse> responses = {
      HelperResponse(true, nullopt, nullopt),
      HelperResponse(true, std::vector<CalendarEventPayload>{}, nullopt),
      HelperResponse(false, std::vector<CalendarEventPayload>{}, "calendar_permission_disabled"),
      HelperResponse(true,
                     std::vector<CalendarEventPayload>{
                         timedEvent(), allDayEvent(), CalendarEventPayload("", "", -0.001, false),
                         CalendarEventPayload("x", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1e20, true)},
                     "both"),
  };
  for (const auto& response : responses) {
    const auto text = agent::encode(response);
    ASSERT_TRUE(text);
    SCOPED_TRACE(*text);
    EXPECT_EQ(agent::decodeHelperResponse(*text), response);
  }
}

// ok is required, and events and error may be null or absent. Within an event, id and title,
// startMs and isAllDay get no such leeway: the cases refuse a missing id and a null title, and do
// not convert "1" to a number or 0 to false.
TEST(ResponseReader, ReadsEachDocumentAsExpected) {
  struct Case {
    const char* what;
    std::string document;
    std::optional<HelperResponse> expected;
  };
  // Spliced into several documents below, and oneEvent is its decoded form, so the two must change
  // together.
  const std::string event = R"({"id":"a","title":"t","startMs":1.5,"isAllDay":true})";
  const auto oneEvent =
      std::vector<CalendarEventPayload>{CalendarEventPayload("a", "t", 1.5, true)};
  // One bad event refuses the whole response: in the last case the good event before the empty
  // object is not returned. Unknown keys are skipped both at the top level and inside an event,
  // and a startMs of 2 without a fraction reads as the double 2.
  const std::vector<Case> cases = {
      {"ok only", R"({"ok":true})", HelperResponse(true, nullopt, nullopt)},
      {"nulls as absent", R"({"ok":false,"events":null,"error":null})",
       HelperResponse(false, nullopt, nullopt)},
      {"events and extra keys", R"({"x":[1],"ok":true,"events":[)" + event + R"(],"y":{}})",
       HelperResponse(true, oneEvent, nullopt)},
      {"extra key in an event",
       R"({"ok":true,"events":[{"id":"a","title":"t","startMs":1.5,"isAllDay":true,"z":0}]})",
       HelperResponse(true, oneEvent, nullopt)},
      {"whole startMs",
       R"({"ok":true,"events":[{"id":"a","title":"t","startMs":2,"isAllDay":false}]})",
       HelperResponse(true,
                      std::vector<CalendarEventPayload>{CalendarEventPayload("a", "t", 2, false)},
                      nullopt)},
      {"no ok", R"({"events":[]})", nullopt},
      {"ok null", R"({"ok":null})", nullopt},
      {"ok a number", R"({"ok":1})", nullopt},
      {"top-level array", R"([{"ok":true}])", nullopt},
      {"not JSON", "ok", nullopt},
      {"events an object", R"({"ok":true,"events":{}})", nullopt},
      {"events with null", R"({"ok":true,"events":[null]})", nullopt},
      {"error a number", R"({"ok":false,"error":404})", nullopt},
      {"event without id", R"({"ok":true,"events":[{"title":"t","startMs":1,"isAllDay":true}]})",
       nullopt},
      {"event with null title",
       R"({"ok":true,"events":[{"id":"a","title":null,"startMs":1,"isAllDay":true}]})", nullopt},
      {"event with string startMs",
       R"({"ok":true,"events":[{"id":"a","title":"t","startMs":"1","isAllDay":true}]})", nullopt},
      {"event with numeric isAllDay",
       R"({"ok":true,"events":[{"id":"a","title":"t","startMs":1,"isAllDay":0}]})", nullopt},
      {"one bad event among good ones", R"({"ok":true,"events":[)" + event + ",{}]}", nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(agent::decodeHelperResponse(c.document), c.expected);
  }
}

TEST(HelperAction, WireStringsBothWays) {
  EXPECT_EQ(agent::helperActionFromRawValue("import"), importEvents);
  EXPECT_EQ(agent::helperActionFromRawValue("export"), exportEvent);
  EXPECT_EQ(agent::rawValue(importEvents), "import");
  EXPECT_EQ(agent::rawValue(exportEvent), "export");
  // status is an action on the wire as well, so the strings are checked in both directions for it
  // too.
  EXPECT_EQ(agent::helperActionFromRawValue("status"), agent::HelperAction::status);
  EXPECT_EQ(agent::rawValue(agent::HelperAction::status), "status");
  // Near misses in case, with a trailing blank, one letter too long or one too short: the match
  // must cover the whole string, not a prefix. The loop has no trace, so the failing string is
  // added to the message.
  for (const char* other : {"Status", "Export", "IMPORT", "import ", "", "imports", "impor"}) {
    EXPECT_EQ(agent::helperActionFromRawValue(other), nullopt) << other;
  }
}

}  // namespace
