// Expansion of one RRULE into occurrence starts, bounded in steps and time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ics_text.h"
#include "zones.h"

namespace calendar_linux {

// The work one item may cause; shared by all rules of the item.
struct ExpansionBudget {
  int stepsLeft = 20000;
  std::chrono::steady_clock::time_point deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  bool exhausted() const { return stepsLeft <= 0 || std::chrono::steady_clock::now() > deadline; }
};

// Appends to `starts` the wall starts (in the frame of `dtstart`) of the rule's occurrences
// that lie in [fromWall, toWall], in ascending order. DTSTART itself is not added unless
// the rule produces it. A rule that cannot be read adds nothing.
void expandRule(std::string_view rule, const DateTimeValue& dtstart, const TimeFrame& frame,
                std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                std::vector<std::int64_t>& starts);

}  // namespace calendar_linux
