// rawinput-count: the least a Raw Input listener can do on Windows. Registers the devices
// the sensor registers (mouse and keyboard, RIDEV_INPUTSINK, a message-only window), reads
// each report with GetRawInputData as the sensor does, and counts them. Prints the count on
// standard error after every 100 reports.
#include <windows.h>

#include <cstdio>

namespace {

unsigned long long reports = 0;

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INPUT) {
    alignas(RAWINPUT) unsigned char buffer[256];
    UINT size = sizeof buffer;
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(lParam), RID_INPUT, buffer, &size,
                        sizeof(RAWINPUTHEADER)) != UINT(-1)) {
      if (++reports % 100 == 0) {
        std::fprintf(stderr, "%llu\n", reports);
        std::fflush(stderr);
      }
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"rawinput-count";
  RegisterClassExW(&windowClass);
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, windowClass.hInstance, nullptr);
  RAWINPUTDEVICE devices[] = {{0x01, 0x02, RIDEV_INPUTSINK, window},
                              {0x01, 0x06, RIDEV_INPUTSINK, window}};
  if (window == nullptr || !RegisterRawInputDevices(devices, 2, sizeof(RAWINPUTDEVICE))) {
    std::fputs("rawinput-count: Raw Input could not be registered\n", stderr);
    return 2;
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
