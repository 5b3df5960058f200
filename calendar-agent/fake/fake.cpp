#include "fake.h"

#include <algorithm>

namespace fake {

State& state() {
  static State instance;
  return instance;
}

void reset() { state() = State{}; }

bool called(const std::string& name) { return callCount(name) > 0; }

int callCount(const std::string& name) {
  const auto& calls = state().calls;
  return static_cast<int>(std::count(calls.begin(), calls.end(), name));
}

bool accessAnswerPending() {
  const auto& timers = state().timers;
  return std::any_of(timers.begin(), timers.end(),
                     [](const State::Timer& timer) { return timer.isAccessAnswer; });
}

}  // namespace fake
