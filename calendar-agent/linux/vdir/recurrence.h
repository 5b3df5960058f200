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
// Its time is this thread's CPU time, work done rather than time waited: a busy or slow
// machine (or the first load of a system zone, which may take a while there) must not cut
// an item's repetitions short. `deadline` is the whole query's allowance.
struct ExpansionBudget {
  int stepsLeft = 20000;
  std::chrono::nanoseconds cpuUntil = threadCpuTime() + std::chrono::milliseconds(200);
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  static std::chrono::nanoseconds threadCpuTime();
  // What is left of both allowances, as a time to wait for a child process at most.
  std::chrono::milliseconds timeLeft() const;
  bool exhausted() const { return stepsLeft <= 0 || timeLeft().count() <= 0; }
};

// Appends to `starts` the wall starts (in the frame of `dtstart`) of the rule's occurrences
// that lie in [fromWall, toWall], in ascending order. DTSTART itself is not added unless
// the rule produces it. A rule that cannot be read adds nothing.
void expandRule(std::string_view rule, const DateTimeValue& dtstart, const TimeFrame& frame,
                std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                std::vector<std::int64_t>& starts);

}  // namespace calendar_linux
