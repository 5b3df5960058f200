// platform.h over the fake's state: a serial queue served by a loop that jumps the monotonic
// clock to the next deadline whenever nothing is ready.
#include "platform.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "trace.h"

namespace platform {

void setUpApplication() { fake::trace("setUpApplication"); }

void createAnchorWindow() { fake::trace("createAnchorWindow"); }

void activateApplication() { fake::trace("activateApplication"); }

void runMainLoop() {
  fake::State& s = fake::trace("runMainLoop");
  ++s.mainLoopRuns;
  for (;;) {
    if (!s.queue.empty()) {
      Task task = std::move(s.queue.front());
      s.queue.pop_front();
      task();
      continue;
    }
    // Nothing more will ever be ready: a real loop would wait forever; the fake returns.
    if (s.timers.empty()) return;
    const auto next =
        std::min_element(s.timers.begin(), s.timers.end(), [](const auto& a, const auto& b) {
          return a.deadline != b.deadline ? a.deadline < b.deadline : a.sequence < b.sequence;
        });
    fake::State::Timer timer = std::move(*next);
    s.timers.erase(next);
    s.monotonicSeconds = std::max(s.monotonicSeconds, timer.deadline);
    timer.fire();
  }
}

void endProcess(int status) {
  fake::State& s = fake::trace("endProcess");
  if (!s.exitStatus) s.exitStatus = status;
  throw fake::ProcessEnded{status};
}

void endWhenHostGone(bool watchStandardOutput) {
  fake::trace("endWhenHostGone").hostWatches.push_back(watchStandardOutput);
}

void postToMainQueue(Task task) { fake::trace("postToMainQueue").queue.push_back(std::move(task)); }

void postToMainQueueAfter(double seconds, Task task) {
  fake::State& s = fake::trace("postToMainQueueAfter");
  s.delaysPosted.push_back(seconds);
  fake::addTimer(s.monotonicSeconds + seconds, false, [task = std::move(task)]() mutable {
    fake::state().queue.push_back(std::move(task));
  });
}

double currentInstant() {
  const fake::State& s = fake::trace("currentInstant");
  return s.wallClockAtStart + s.monotonicSeconds;
}

std::optional<double> addCalendarDays(double instant, std::int64_t days) {
  fake::State& s = fake::trace("addCalendarDays");
  s.calendarDayAdditions.emplace_back(instant, days);
  if (s.addCalendarDays) return s.addCalendarDays(instant, days);
  return instant + static_cast<double>(days) * 86400.0;
}

std::string randomUuid() {
  fake::State& s = fake::trace("randomUuid");
  ++s.uuidsIssued;
  if (!s.uuids.empty()) {
    std::string uuid = std::move(s.uuids.front());
    s.uuids.pop_front();
    return uuid;
  }
  char text[37];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012X", s.uuidsIssued);
  return text;
}

bool systemVersionAtLeast(int major, int minor, int patch) {
  const fake::State& s = fake::trace("systemVersionAtLeast");
  const int wanted[3] = {major, minor, patch};
  return !std::lexicographical_compare(s.systemVersion, s.systemVersion + 3, wanted, wanted + 3);
}

std::optional<std::string> readWholeFile(const std::string& path) {
  fake::State& s = fake::trace("readWholeFile");
  s.fileReads.push_back(path);
  const auto found = s.files.find(path);
  if (found == s.files.end()) return std::nullopt;
  return found->second;
}

std::string readStandardInput() {
  fake::State& s = fake::trace("readStandardInput");
  ++s.standardInputReads;
  return s.standardInput;
}

bool writeWholeFile(const std::string& path, const std::string& bytes) {
  fake::State& s = fake::trace("writeWholeFile");
  if (s.unwritablePaths.count(path)) return false;
  s.fileWrites.emplace_back(path, bytes);
  s.files[path] = bytes;
  return true;
}

void writeStandardOutput(const std::string& bytes) {
  fake::trace("writeStandardOutput").standardOutputWrites.push_back(bytes);
}

}  // namespace platform
