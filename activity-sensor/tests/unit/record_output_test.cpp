#include "record_output.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "capture.h"
#include "fake_input.h"

namespace activity_sensor {
namespace {

using testing::captureStdout;
using testing::parseRecords;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

ActivityRecord mouseLike(double at, double x, double y, double speed) {
  ActivityRecord record;
  set(record, "type", std::string_view("mouse"));
  set(record, "at", at);
  NumberMap cursor;
  set(cursor, "x", x);
  set(cursor, "y", y);
  set(record, "roughCursor", cursor);
  set(record, "mouseSpeed", speed);
  return record;
}

TEST(Emit, WritesOneCompactObjectWithNestedMapAndOneLineFeed) {
  const std::string out =
      captureStdout([] { emit(mouseLike(1766000000000.25, -0.5, 0.75, 0.3125)); });
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  const auto records = parseRecords(out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], nlohmann::json::parse(R"({"type":"mouse","at":1766000000000.25,
      "roughCursor":{"x":-0.5,"y":0.75},"mouseSpeed":0.3125})"));
}

TEST(Emit, WritesNothingAtAllForANonFiniteNumber) {
  struct Case {
    const char* name;
    ActivityRecord record;
  };
  const Case cases[] = {
      {"NaN at the top", mouseLike(kNaN, 0, 0, 0.05)},
      {"infinity at the top", mouseLike(1, 0, 0, kInfinity)},
      {"NaN in the nested map", mouseLike(1, kNaN, 0, 0.05)},
      {"negative infinity in the nested map", mouseLike(1, 0, -kInfinity, 0.05)},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(isValidJsonObject(c.record)) << c.name;
    EXPECT_EQ(captureStdout([&] { emit(c.record); }), "") << c.name;
  }
}

TEST(Emit, EveryNumberParsesBackToTheDoubleWritten) {
  const double values[] = {1766000000000.123, 0.1,  1.0 / 3, -0.0, 5e-324, 1e-300,
                           DBL_MAX,           1e21, 0.05,    1.5,  -1,     2.5e15,
                           1797596195020.9238};
  for (double value : values) {
    ActivityRecord record;
    set(record, "at", value);
    std::string json;
    appendJson(record, json);
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed["at"].get<double>(), value) << json;
    const std::string text = json.substr(6, json.size() - 7);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << json;
    EXPECT_EQ(std::signbit(std::strtod(text.c_str(), nullptr)), std::signbit(value)) << json;
  }
}

TEST(Emit, EscapesTextSoThatALineStaysOneObject) {
  ActivityRecord record;
  set(record, "type", std::string_view("a\"b\\c\nd\x01"));
  const std::string out = captureStdout([&] { emit(record); });
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  const auto records = parseRecords(out);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["type"], "a\"b\\c\nd\x01");
}

TEST(Record, ASecondValueForAKeyReplacesTheFirst) {
  ActivityRecord record;
  set(record, "at", 1.0);
  set(record, "at", 2.0);
  EXPECT_EQ(record.size, 1u);
  std::string json;
  appendJson(record, json);
  EXPECT_EQ(json, R"({"at":2})");
}

TEST(NowMs, IsTheWallClockReadingWithItsFraction) {
  resetFakeInput();
  fakeInput().clockMs = 1766000000000.0625;
  EXPECT_EQ(nowMs(), 1766000000000.0625);
  fakeInput().clockMs = 1765000000000.5;  // set back
  EXPECT_EQ(nowMs(), 1765000000000.5);
  EXPECT_EQ(fakeInput().clockReads, 2);
}

}  // namespace
}  // namespace activity_sensor
