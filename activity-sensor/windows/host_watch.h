// The sensor's host on Windows: the process that started it, which reads its records.
#pragma once

#include <windows.h>

namespace activity_sensor {

// A handle that is signalled when the parent process ends, or null when there is no parent
// to watch (started by a process that has gone already is told apart: `parentGone`).
struct HostWatch {
  HANDLE parent = nullptr;
  bool parentGone = false;
};

HostWatch watchHost();

}  // namespace activity_sensor
