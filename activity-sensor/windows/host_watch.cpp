#include "host_watch.h"

#include <tlhelp32.h>

namespace activity_sensor {
namespace {

ULONGLONG creationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The parent's process id, from the system's process list (Windows keeps no other record).
DWORD parentProcessId() {
  const DWORD self = GetCurrentProcessId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snapshot);
  return parent;
}

}  // namespace

HostWatch watchHost() {
  const DWORD parentId = parentProcessId();
  if (parentId == 0) return {};
  HANDLE parent = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parentId);
  if (parent == nullptr) {
    // The id names no process any more: the host has gone. Refused access (a host of another
    // user) leaves nothing to watch.
    return HostWatch{nullptr, GetLastError() == ERROR_INVALID_PARAMETER};
  }
  // Process ids are reused: a process younger than the sensor took the id of a host that has
  // gone.
  const ULONGLONG parentCreated = creationTime(parent);
  const ULONGLONG selfCreated = creationTime(GetCurrentProcess());
  if (parentCreated != 0 && selfCreated != 0 && parentCreated > selfCreated) {
    CloseHandle(parent);
    return HostWatch{nullptr, true};
  }
  return HostWatch{parent, false};
}

}  // namespace activity_sensor
