// The sensor's per-event cost on the fake backend: one throttled mouse event, and one
// event of each kind that writes a record (to /dev/null).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "fake_input.h"
#include "tap_driver.h"

namespace activity_sensor {
namespace {

constexpr double kStart = 1'766'000'000'000.0;

void setUpDisplays() {
  resetFakeInput();
  fakeInput().displays = {Rect{{-1280, 0}, 1280, 1024}, Rect{{0, 0}, 1920, 1080}};
  fakeInput().clockMs = kStart;
}

// Mouse events arriving faster than the 80 ms emit interval: the common case.
void throttledMouseEvent(benchmark::State& run) {
  setUpDisplays();
  ActivityState state;
  state.lastMouseEmitAt = kStart;
  state.lastMouseAt = kStart;
  state.lastMousePosition = Point{10, 10};
  InputEvent event{{400, 300}};
  for (auto _ : run) {
    benchmark::DoNotOptimize(callback(nullptr, kEventMouseMoved, &event, &state));
  }
}
BENCHMARK(throttledMouseEvent);

void emittedMouseRecord(benchmark::State& run) {
  setUpDisplays();
  ActivityState state;
  InputEvent event{{400, 300}};
  for (auto _ : run) {
    fakeInput().clockMs += 80;
    event.location.x = event.location.x > 1000 ? -1000 : event.location.x + 37;
    benchmark::DoNotOptimize(callback(nullptr, kEventMouseMoved, &event, &state));
  }
}
BENCHMARK(emittedMouseRecord);

void scrollRecord(benchmark::State& run) {
  setUpDisplays();
  ActivityState state;
  InputEvent event{{}, -3, 1};
  for (auto _ : run) {
    fakeInput().clockMs += 1;
    benchmark::DoNotOptimize(callback(nullptr, kEventScrollWheel, &event, &state));
  }
}
BENCHMARK(scrollRecord);

// Ten keys a second: the typing window holds about twenty.
void keyRecord(benchmark::State& run) {
  setUpDisplays();
  ActivityState state;
  InputEvent event;
  for (auto _ : run) {
    fakeInput().clockMs += 100;
    benchmark::DoNotOptimize(callback(nullptr, kEventKeyDown, &event, &state));
  }
}
BENCHMARK(keyRecord);

// For scale: what a real wall-clock read adds to every event outside the fake.
void realtimeClockRead(benchmark::State& run) {
  timespec now{};
  for (auto _ : run) {
    clock_gettime(CLOCK_REALTIME, &now);
    benchmark::DoNotOptimize(now);
  }
}
BENCHMARK(realtimeClockRead);

// For scale: the one system call behind every record.
void bareWritevOfALine(benchmark::State& run) {
  static const char json[] = R"({"type":"keyboard","at":1766000000000.5,"rate":0.5})";
  static const char lineFeed = '\n';
  iovec parts[2] = {{const_cast<char*>(json), sizeof json - 1}, {const_cast<char*>(&lineFeed), 1}};
  for (auto _ : run) benchmark::DoNotOptimize(writev(STDOUT_FILENO, parts, 2));
}
BENCHMARK(bareWritevOfALine);

}  // namespace
}  // namespace activity_sensor

// Records go to standard output, which points at /dev/null here; the report goes to
// standard error.
int main(int argc, char** argv) {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull < 0 || dup2(devNull, STDOUT_FILENO) < 0) {
    std::perror("/dev/null");
    return 1;
  }
  close(devNull);
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter(isatty(STDERR_FILENO)
                                          ? benchmark::ConsoleReporter::OO_Defaults
                                          : benchmark::ConsoleReporter::OO_Tabular);
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
