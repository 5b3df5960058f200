// Shared by the fake's definitions: records one call in the fake's state.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "fake.h"

namespace fake {

inline State& trace(const char* name) {
  State& s = state();
  s.calls.emplace_back(name);
  if (s.exitStatus) ++s.callsAfterEnd;
  return s;
}

inline void addTimer(double deadline, bool isAccessAnswer, std::function<void()> fire) {
  State& s = state();
  s.timers.push_back({deadline, s.timersSet++, isAccessAnswer, std::move(fire)});
}

}  // namespace fake
