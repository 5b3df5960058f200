#include "batch_pace.h"

#include <algorithm>

namespace activity_sensor {

void noteBatch(BatchPace& pace, int events, double lengthMs) {
  if (events <= 0 || lengthMs <= 0) return;
  const double perMs = events / lengthMs;
  pace.fastestPerMs = std::max(pace.fastestPerMs.value_or(0), perMs);
}

void noteOverflow(BatchPace& pace) {
  const double wait = batchMs(pace);
  pace.ceilingMs = wait > kShortBatchMs ? kShortBatchMs : wait / 2 < 0.5 ? 0 : wait / 2;
}

double batchMs(const BatchPace& pace) {
  const double wait =
      pace.fastestPerMs ? std::clamp(kSafeFrames / *pace.fastestPerMs, kShortBatchMs, kLongBatchMs)
                        : kShortBatchMs;
  return std::min(wait, pace.ceilingMs);
}

}  // namespace activity_sensor
