#include "batch_pace.h"

#include <algorithm>
#include <charconv>

namespace activity_sensor {

std::optional<double> reportsPerSecondOfInterval(std::string_view interval) {
  long value = 0;
  const auto [end, error] =
      std::from_chars(interval.data(), interval.data() + interval.size(), value);
  if (error != std::errc() || value <= 0) return std::nullopt;
  std::string_view unit(end, static_cast<std::size_t>(interval.data() + interval.size() - end));
  while (!unit.empty() && (unit.back() == '\n' || unit.back() == ' ')) unit.remove_suffix(1);
  if (unit == "us") return 1e6 / static_cast<double>(value);
  if (unit == "ms") return 1e3 / static_cast<double>(value);
  return std::nullopt;
}

double reportsPerSecondOf(const DeviceLink& link) {
  if (!link.onUsb) return kNonUsbReportsPerSecond;
  std::optional<double> fastest;
  for (const std::string& interval : link.inIntervals) {
    const auto rate = reportsPerSecondOfInterval(interval);
    if (!rate) return kFastestReportsPerSecond;
    fastest = std::max(fastest.value_or(0), *rate);
  }
  return fastest.value_or(kFastestReportsPerSecond);
}

void notePointerAdded(BatchPace& pace, const void* device, double reportsPerSecond) {
  noteDeviceRemoved(pace, device);
  pace.pointers.emplace_back(device, reportsPerSecond);
}

void noteDeviceRemoved(BatchPace& pace, const void* device) {
  std::erase_if(pace.pointers, [&](const auto& pointer) { return pointer.first == device; });
}

void noteOverflow(BatchPace& pace) {
  const double wait = batchMs(pace);
  pace.ceilingMs = wait > kShortBatchMs ? kShortBatchMs : wait / 2 < 0.5 ? 0 : wait / 2;
}

namespace {

double batchMsAtFastest(double reportsPerSecond) {
  if (reportsPerSecond <= 0) return kLongBatchMs;
  return std::clamp(kSafeFrames * 1000 / reportsPerSecond, kShortBatchMs, kLongBatchMs);
}

}  // namespace

double batchMsFor(const std::vector<double>& reportsPerSecond) {
  double fastest = 0;
  for (const double rate : reportsPerSecond) fastest = std::max(fastest, rate);
  return batchMsAtFastest(fastest);
}

double batchMs(const BatchPace& pace) {
  double fastest = 0;
  for (const auto& pointer : pace.pointers) fastest = std::max(fastest, pointer.second);
  return std::min(batchMsAtFastest(fastest), pace.ceilingMs);
}

}  // namespace activity_sensor
