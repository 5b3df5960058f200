// The text layer of iCalendar: logical (unfolded) content lines, their parts, parameter
// values, TEXT escapes, DATE and DATE-TIME values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace calendar_linux {

// Yields one logical line at a time: continuation lines (starting with a blank or a tab)
// joined on, line ends (LF or CRLF) removed.
class LogicalLines {
 public:
  explicit LogicalLines(std::string_view text) : rest_(text) {}
  bool next(std::string_view& line);
  // Offset into the text just past the last line returned.
  std::size_t consumed() const { return total_ - rest_.size(); }
  void reset(std::string_view text) {
    rest_ = text;
    total_ = text.size();
  }

 private:
  std::string_view rest_;
  std::size_t total_ = rest_.size();
  std::string joined_;
};

struct ContentLine {
  std::string_view name;    // as written
  std::string_view params;  // ";A=B;C=D", as written, possibly empty
  std::string_view value;
};

// Splits "NAME;PARAMS:VALUE"; false when the line has no colon outside quotes.
bool splitContentLine(std::string_view line, ContentLine& out);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// The value of the named parameter, without quotes; nothing when absent.
std::optional<std::string_view> parameterValue(std::string_view params, std::string_view name);

// TEXT values: "\\", "\;", "\,", "\n" and "\N" stand for the characters they escape.
std::string unescapeText(std::string_view value);
std::string escapeText(std::string_view text);

// A DATE (YYYYMMDD) or DATE-TIME (YYYYMMDDTHHMMSS, optionally followed by Z) value.
struct DateTimeValue {
  std::int64_t wall = 0;  // civil reading in seconds, see civil.h
  bool isDate = false;
  bool isUtc = false;
};
std::optional<DateTimeValue> parseDateTime(std::string_view value);

// A DURATION value ([+-]P...), in seconds and whole days; nothing when malformed.
struct DurationValue {
  std::int64_t days = 0;     // nominal days (weeks and days)
  std::int64_t seconds = 0;  // exact seconds (hours, minutes, seconds)
};
std::optional<DurationValue> parseDuration(std::string_view value);

// Replaces every malformed UTF-8 sequence with U+FFFD.
std::string validUtf8(std::string_view bytes);

// Folds a content line at 75 octets without splitting a UTF-8 sequence; ends it with CRLF.
std::string foldedLine(std::string_view line);

}  // namespace calendar_linux
