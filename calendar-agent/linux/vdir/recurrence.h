// Expansion of one RRULE into occurrence starts, bounded by counts of work, never by the
// clock: the same item gives the same occurrences however busy the machine is.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ics_text.h"
#include "zones.h"

namespace calendar_linux {

// The occurrences (and, in libical, the iterator steps) one item may cost, all its rules
// together.
inline constexpr int maximumStepsPerItem = 20000;
// The iterator steps libical may take for one rule, counted from DTSTART: a rule with COUNT
// is walked from there to the window. A step costs libical a few microseconds for rules of
// days, weeks and months, so these steps stay far inside the CPU time below.
inline constexpr int maximumLibicalStepsPerRule = 100000;
// The CPU time that the children running libical for one item may use together. Ordinary
// rules take well under a millisecond each; only a rule that makes libical search without
// end comes near it.
inline constexpr std::chrono::milliseconds maximumChildCpuPerItem{2000};
// The rules of one item that libical expands, each in a child process of its own; an event
// has one rule, rarely two.
inline constexpr int maximumLibicalRulesPerItem = 32;

// Thrown when a whole query outlasts its wall-clock allowance, which is there only to
// protect the host: the query then fails, and never answers with fewer events. Not a
// std::exception, so that the handlers that skip one unreadable item let it pass.
struct QueryTimeLimitReached {};

// The work one item may still cause; shared by all rules of the item.
struct ExpansionBudget {
  int stepsLeft = maximumStepsPerItem;
  std::chrono::microseconds childCpuLeft = maximumChildCpuPerItem;
  int libicalRulesLeft = maximumLibicalRulesPerItem;
  // The whole query's allowance; reaching it throws QueryTimeLimitReached.
  std::chrono::steady_clock::time_point queryDeadline =
      std::chrono::steady_clock::time_point::max();
  // Runs first in every libical child; tests use it to make a child wait or spin.
  void (*inChild)() = nullptr;
  bool exhausted() const { return stepsLeft <= 0; }
};

// Appends to `starts` the wall starts (in the frame of `dtstart`) of the rule's occurrences
// that lie in [fromWall, toWall], in ascending order. DTSTART itself is not added unless
// the rule produces it. A rule that cannot be read adds nothing. A rule that outlasts the
// item's CPU time in libical adds nothing and ends the item's expansion.
void expandRule(std::string_view rule, const DateTimeValue& dtstart, const TimeFrame& frame,
                std::int64_t fromWall, std::int64_t toWall, ExpansionBudget& budget,
                std::vector<std::int64_t>& starts);

}  // namespace calendar_linux
