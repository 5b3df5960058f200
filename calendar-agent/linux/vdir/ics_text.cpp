/*
 * Turns iCalendar bytes into logical lines, name, parameters and value, and then into dates,
 * durations and plain text; escapeText and foldedLine work in the writing direction. A reader
 * calls LogicalLines::next, then splitContentLine, then parameterValue on the parameters found.
 * The line, its parts and parameter values are views, so they last only as long as the buffer
 * behind them. Malformed dates and durations give nullopt rather than a partial result.
 */
#include "ics_text.h"

#include "civil.h"

namespace calendar_linux {
namespace {

// Without a final line feed the whole remainder is the line and `rest` becomes empty, which ends
// the loop in next.
std::string_view takePhysicalLine(std::string_view& rest) {
  const auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool startsContinuation(std::string_view rest) {
  return !rest.empty() && (rest.front() == ' ' || rest.front() == '\t');
}

// Maps ASCII letters only, so the result does not depend on the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Callers pass two or four characters, so the int cannot overflow. Signs and blanks are refused.
std::optional<int> digits(std::string_view s) {
  int value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

// An unfolded line is returned as a view of joined_, which a later call overwrites; any other line
// is a view of the text itself and outlives the call.
bool LogicalLines::next(std::string_view& line) {
  while (!rest_.empty()) {
    std::string_view first = takePhysicalLine(rest_);
    if (!startsContinuation(rest_)) {
      if (first.empty()) continue;
      line = first;
      return true;
    }
    joined_.assign(first);
    while (startsContinuation(rest_)) {
      std::string_view more = takePhysicalLine(rest_);
      // Exactly one blank is the fold mark and goes; further blanks belong to the content. "SUM"
      // followed by "  MARY" gives "SUM MARY".
      joined_.append(more.substr(1));
    }
    if (joined_.empty()) continue;
    line = joined_;
    return true;
  }
  return false;
}

bool splitContentLine(std::string_view line, ContentLine& out) {
  // A plain loop: find_first_of calls memchr once for every character of the name.
  std::size_t nameEnd = 0;
  while (nameEnd < line.size() && line[nameEnd] != ';' && line[nameEnd] != ':') ++nameEnd;
  if (nameEnd == line.size() || nameEnd == 0) return false;
  out.name = line.substr(0, nameEnd);
  if (line[nameEnd] == ':') {
    out.params = line.substr(nameEnd, 0);
    out.value = line.substr(nameEnd + 1);
    return true;
  }
  bool quoted = false;
  // Starts at the semicolon, so params keeps the leading ';' that parameterValue expects. Quotes
  // hide colons: X;TZID="A:B":1 gives params ;TZID="A:B" and value 1.
  for (std::size_t i = nameEnd; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') quoted = !quoted;
    if (c == ':' && !quoted) {
      out.params = line.substr(nameEnd, i - nameEnd);
      out.value = line.substr(i + 1);
      return true;
    }
  }
  return false;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

std::optional<std::string_view> parameterValue(std::string_view params, std::string_view name) {
  std::size_t i = 0;
  while (i < params.size()) {
    // Each round begins at the ';' before a parameter; anything else ends the search with no
    // value.
    if (params[i] != ';') return std::nullopt;
    ++i;
    const auto equals = params.find('=', i);
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = params.substr(i, equals - i);
    i = equals + 1;
    std::string_view value;
    if (i < params.size() && params[i] == '"') {
      const auto close = params.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      value = params.substr(i + 1, close - i - 1);
      i = close + 1;
      // Further values of a list parameter are not needed here.
      while (i < params.size() && params[i] != ';') ++i;
    } else {
      const auto end = params.find(';', i);
      value = params.substr(i, end == std::string_view::npos ? params.size() - i : end - i);
      i = end == std::string_view::npos ? params.size() : end;
    }
    // The first parameter of that name wins.
    if (equalsIgnoringCase(key, name)) return value;
  }
  return std::nullopt;
}

std::string unescapeText(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // A backslash at the very end has nothing to escape and is kept.
    if (c != '\\' || i + 1 == value.size()) {
      out.push_back(c);
      continue;
    }
    const char next = value[i + 1];
    if (next == 'n' || next == 'N') {
      out.push_back('\n');
      ++i;
    } else if (next == '\\' || next == ';' || next == ',') {
      out.push_back(next);
      ++i;
    } else {
      out.push_back(c);  // not an escape: keep the text as written
    }
  }
  return out;
}

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
      case ';':
      case ',':
        out.push_back('\\');
        out.push_back(c);
        break;
      case '\r':
        // CRLF and a lone CR are line breaks too.
        out.append("\\n");
        // Skips the line feed of a CRLF pair, so that it gives one escaped break and not two.
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        break;
      case '\n':
        out.append("\\n");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::optional<DateTimeValue> parseDateTime(std::string_view value) {
  if (value.size() < 8) return std::nullopt;
  const auto year = digits(value.substr(0, 4));
  const auto month = digits(value.substr(4, 2));
  const auto day = digits(value.substr(6, 2));
  // The month is checked before daysInMonth is called with it. 20230229 is refused, 20240229
  // accepted.
  if (!year || !month || !day || *year < 1 || *month < 1 || *month > 12 || *day < 1 ||
      *day > daysInMonth(*year, *month))
    return std::nullopt;
  DateTimeValue result;
  CivilTime civil{{*year, *month, *day}, 0, 0, 0};
  if (value.size() == 8) {
    result.isDate = true;
    result.wall = wallFromCivil(civil);
    return result;
  }
  if (value.size() != 15 && value.size() != 16) return std::nullopt;
  if (value[8] != 'T' && value[8] != 't') return std::nullopt;
  const auto hour = digits(value.substr(9, 2));
  const auto minute = digits(value.substr(11, 2));
  const auto second = digits(value.substr(13, 2));
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  // Only the flag records UTC; `wall` holds the same reading with or without the Z, and converting
  // it is left to the caller.
  if (value.size() == 16) {
    if (value[15] != 'Z' && value[15] != 'z') return std::nullopt;
    result.isUtc = true;
  }
  civil.hour = *hour;
  civil.minute = *minute;
  civil.second = *second == 60 ? 59 : *second;  // a leap second reads as the second before
  result.wall = wallFromCivil(civil);
  return result;
}

// Days and seconds are summed apart: P1DT2H30M gives 1 day and 9000 seconds, and -P1W gives -7
// days and 0 seconds.
std::optional<DurationValue> parseDuration(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || (value.front() != 'P' && value.front() != 'p')) return std::nullopt;
  value.remove_prefix(1);
  DurationValue result;
  bool inTime = false;
  bool any = false;
  std::int64_t number = 0;
  bool haveNumber = false;
  for (const char raw : value) {
    const char c = upper(raw);
    if (c >= '0' && c <= '9') {
      // Tested before the multiplication, so number never exceeds 1,000,000,009 and the products
      // below fit in 64 bits.
      if (number > 100'000'000) return std::nullopt;  // beyond any calendar span
      number = number * 10 + (c - '0');
      haveNumber = true;
      continue;
    }
    // A T straight after digits is not taken as the separator and fails as an unknown unit below.
    if (c == 'T' && !haveNumber) {
      inTime = true;
      continue;
    }
    if (!haveNumber) return std::nullopt;
    if (!inTime && c == 'W') {
      result.days += number * 7;
    } else if (!inTime && c == 'D') {
      result.days += number;
    } else if (inTime && c == 'H') {
      // H, M and S count only after the T, so P1M, a month, is refused.
      result.seconds += number * 3600;
    } else if (inTime && c == 'M') {
      result.seconds += number * 60;
    } else if (inTime && c == 'S') {
      result.seconds += number;
    } else {
      return std::nullopt;
    }
    number = 0;
    haveNumber = false;
    any = true;
  }
  // Refuses "P" and "PT", which hold no amount, and "P5", whose number has no unit.
  if (!any || haveNumber) return std::nullopt;
  if (negative) {
    result.days = -result.days;
    result.seconds = -result.seconds;
  }
  return result;
}

std::string validUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t length = 0;
    unsigned int lowest = 0;
    unsigned int code = 0;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      // `lowest` is the smallest code that needs this many bytes; it exposes overlong forms, such
      // as C0 80 for zero. Length stays 0 for a stray continuation byte or a lead byte from F8 up.
      length = 2, lowest = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, lowest = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, lowest = 0x10000, code = c & 0x07;
    }
    // The bounds test comes first, so the loop below never reads past the end.
    bool good = length != 0 && i + length <= n;
    for (std::size_t k = 1; good && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) good = false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    if (good && (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
      good = false;
    if (good) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      // Advances one byte only, so a valid character right after a broken one survives. A cut-off
      // E2 82 at the end gives two replacement characters.
      ++i;
    }
  }
  return out;
}

std::string foldedLine(std::string_view line) {
  std::string out;
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t length = 1;
    const auto c = static_cast<unsigned char>(line[i]);
    // Takes a lead byte with its continuation bytes as one unit, so the fold falls before or after
    // the character.
    if (c >= 0xC0) {
      while (i + length < line.size() &&
             (static_cast<unsigned char>(line[i + length]) & 0xC0) == 0x80)
        ++length;
    }
    if (width + length > 75) {
      out.append("\r\n ");
      // The blank that opens a continuation line counts towards its 75 octets, leaving 74 for
      // content: 150 ASCII characters split into 75, 74 and 1.
      width = 1;
    }
    out.append(line.substr(i, length));
    width += length;
    i += length;
  }
  out.append("\r\n");
  return out;
}

}  // namespace calendar_linux
