// The record line's write on Windows: one WriteFile of the text and its line feed on the
// handle behind the C runtime's descriptor.
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "record_output.h"

namespace activity_sensor {

// No signal tells a Windows process that its reader has gone; it ends with the status a
// shell gives for one, at once, as the signal would.
void endForClosedReader() { std::_Exit(kClosedReaderStatus); }

void writeRecordLine(int fd, std::string_view json) {
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  // One buffer, so that a reader never sees a record without its line feed; reused so that
  // the hot path does not allocate.
  thread_local std::string line;
  line.assign(json);
  line += '\n';
  const char* next = line.data();
  std::size_t remaining = line.size();
  while (remaining > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, next, static_cast<DWORD>(remaining), &written, nullptr)) {
      const DWORD error = GetLastError();
      // The pipe's reader has closed it (broken), or is closing it (no data).
      if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA) endForClosedReader();
      return;
    }
    if (written == 0) return;
    next += written;
    remaining -= written;
  }
}

}  // namespace activity_sensor
