#include "scroll_steps.h"

#include <cmath>
#include <limits>

namespace activity_sensor {
namespace {

// Whole steps, at least one for any movement, towards up/left as positive. Saturates far
// beyond anything a device sends.
std::int64_t stepsOf(double value, double unitsPerStep) {
  if (!std::isfinite(value) || value == 0) return 0;
  const double magnitude = std::fmax(1.0, std::round(std::fabs(value) / unitsPerStep));
  const double limited = std::fmin(magnitude, 1e15);
  const auto steps = static_cast<std::int64_t>(limited);
  return value > 0 ? -steps : steps;
}

}  // namespace

bool scrollStepsFor(ScrollSource source, double vertical, double horizontal, ScrollSteps* steps) {
  const double unitsPerStep =
      source == ScrollSource::wheel ? kWheelUnitsPerStep : kFingerUnitsPerStep;
  ScrollSteps result{stepsOf(vertical, unitsPerStep), stepsOf(horizontal, unitsPerStep)};
  if (result.vertical == 0 && result.horizontal == 0) return false;
  *steps = result;
  return true;
}

}  // namespace activity_sensor
