// Any bytes as one .ics item, queried over a window. The reader must answer (the fuzzer's
// -timeout and -rss_limit_mb hold it to bounded work), and its answer must keep its promises:
// at most the per-item cap, ordered by start, every occurrence overlapping the window,
// readable text, and the same answer with and without the cheap pre-check.
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics_item.h"
#include "utf8.h"

namespace {

using calendar_linux::Occurrence;

struct Window {
  double start;
  double end;
};

// A fortnight in 2026, where the seeds' events lie (an import's usual window), and most of
// recorded history, which makes every rule expand as far as the bounds let it.
constexpr Window fortnight = {1767225600.0, 1767225600.0 + 14 * 86400.0};
constexpr Window centuries = {-2208988800.0, 7258118400.0};

bool overlaps(const Occurrence& o, const Window& w) {
  if (o.end > o.start) return o.start < w.end && o.end > w.start;
  return o.start >= w.start && o.start < w.end;
}

bool readable(const std::optional<std::string>& text) { return !text || agent::isValidUtf8(*text); }

void check(const std::vector<Occurrence>& found, const Window& w) {
  if (found.size() > calendar_linux::maximumOccurrencesPerItem) std::abort();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Occurrence& o = found[i];
    if (!std::isfinite(o.start) || !std::isfinite(o.end) || o.end < o.start) std::abort();
    if (!overlaps(o, w)) std::abort();
    if (i > 0 && found[i - 1].start > o.start) std::abort();
    if (!readable(o.uid) || !readable(o.title)) std::abort();
  }
}

// Whether the text may hold an RRULE or RDATE, looked for without case and across folds.
bool mayRepeat(std::string_view text) {
  std::string unfolded;
  unfolded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A line end followed by a blank or a tab continues the line.
      std::size_t j = i;
      if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') ++j;
      if (text[j] == '\n' && j + 1 < text.size() && (text[j + 1] == ' ' || text[j + 1] == '\t')) {
        i = j + 1;
        continue;
      }
    }
    unfolded += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return unfolded.find("RRULE") != std::string::npos || unfolded.find("RDATE") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Floating and all-day values follow the local zone; fix one with daylight saving time.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One window per input keeps the runs fast; the length picks it, so mutations try both.
  const Window& w = size % 4 == 3 ? centuries : fortnight;
  const auto found = calendar_linux::occurrencesOfItem(text, w.start, w.end);
  check(found, w);
  // The pre-check may only skip items that have nothing in the window. Repetitions are
  // expanded under a CPU-time budget, which may strike on one reading and not the other, so
  // only items without them must give the same answer twice.
  if (found.empty() && !mayRepeat(text) &&
      !calendar_linux::occurrencesOfItemFully(text, w.start, w.end).empty())
    std::abort();
  return 0;
}
