// The sensor's input and displays on Windows: Raw Input for the mouse and the keyboard,
// delivered to a message-only window of the sensor's one thread even while other programs
// have the focus (RIDEV_INPUTSINK); the cursor from GetCursorPos and the monitors from
// EnumDisplayMonitors, both in physical pixels, since the process is per-monitor DPI aware.
// No low-level hook: Windows silently removes one that is slow once, and every input of the
// session would wait for it.
#include "input.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_watch.h"
#include "raw_input.h"
#include "raw_input_reports.h"
#include "record_output.h"

namespace activity_sensor {

struct InputEvent {
  std::int64_t verticalDelta = 0;
  std::int64_t horizontalDelta = 0;
};

struct RunLoopSource {
  EventTap* tap = nullptr;
};

struct EventTap {
  HWND window = nullptr;
  TapCallback callback = nullptr;
  void* userInfo = nullptr;
  bool enabled = false;
  RawInputState raw;
  MouseReportState mouse;
  RawSteps steps;
  RunLoopSource* runLoopSource = nullptr;
};

namespace {

constexpr wchar_t kWindowClass[] = L"activity-sensor-raw-input";

// One tap per process: the window procedure finds it here.
EventTap* currentTap = nullptr;
bool attached = false;
std::string failureReason;

// The monitors found by the last count query, in the order EnumDisplayMonitors gave them;
// a display's id is its place in that list, plus one.
std::vector<Rect> monitors;

std::string lastErrorText(const char* call) {
  return std::string(call) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// Positions from GetCursorPos and monitor rectangles in the same physical pixels, whatever
// each monitor's scale. Looked up, since Windows 10 before 1703 has only the older call.
void becomePerMonitorDpiAware() {
  using SetContext = BOOL(WINAPI*)(HANDLE);
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  auto setContext = reinterpret_cast<SetContext>(
      reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
  if (setContext != nullptr && setContext(reinterpret_cast<HANDLE>(-4))) return;
  SetProcessDPIAware();
}

void deliver(EventTap& tap, const TranslatedEvent& translated) {
  InputEvent event{translated.verticalDelta, translated.horizontalDelta};
  tap.callback(nullptr, translated.type, &event, tap.userInfo);
}

void deliverSteps(EventTap& tap) {
  for (std::size_t i = 0; i < tap.steps.size; ++i) {
    const RawStep& step = tap.steps.steps[i];
    const auto translated = translateRawEvent(tap.raw, step.kind, step.detail, step.pointerMoved);
    if (translated && tap.enabled) deliver(tap, *translated);
  }
}

void readRawInput(EventTap& tap, HRAWINPUT handle) {
  // A mouse or keyboard report is a few dozen bytes; aligned for the RAWINPUT it holds.
  alignas(RAWINPUT) unsigned char buffer[256];
  UINT size = sizeof buffer;
  if (GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) == UINT(-1)) return;
  const auto& input = *reinterpret_cast<const RAWINPUT*>(buffer);
  if (input.header.dwType == RIM_TYPEMOUSE) {
    const RAWMOUSE& mouse = input.data.mouse;
    const MouseReport report{mouse.usFlags, mouse.usButtonFlags,
                             static_cast<std::int16_t>(mouse.usButtonData),
                             static_cast<std::int32_t>(mouse.lLastX),
                             static_cast<std::int32_t>(mouse.lLastY)};
    stepsForMouseReport(report, tap.mouse, tap.steps);
    deliverSteps(tap);
  } else if (input.header.dwType == RIM_TYPEKEYBOARD) {
    const RAWKEYBOARD& keyboard = input.data.keyboard;
    if (!isKeyPressReport(KeyboardReport{keyboard.Flags, keyboard.VKey})) return;
    const auto translated = translateRawEvent(tap.raw, RawKind::keyPress, 0, false);
    if (translated && tap.enabled) deliver(tap, *translated);
  }
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INPUT && currentTap != nullptr) {
    readRawInput(*currentTap, reinterpret_cast<HRAWINPUT>(lParam));
  }
  // Also for WM_INPUT, so that the system frees the report.
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND createMessageWindow() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    failureReason = lastErrorText("RegisterClassEx");
    return nullptr;
  }
  HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                windowClass.hInstance, nullptr);
  if (window == nullptr) failureReason = lastErrorText("CreateWindowEx (no interactive desktop?)");
  return window;
}

// Generic desktop controls: mouse (2) and keyboard (6), each only when the mask asks.
bool registerDevices(HWND window, const RawSelection& selection, DWORD flags) {
  RAWINPUTDEVICE devices[2];
  UINT count = 0;
  if (selection.motion || selection.buttonPresses)
    devices[count++] = RAWINPUTDEVICE{0x01, 0x02, flags, window};
  if (selection.keyPresses) devices[count++] = RAWINPUTDEVICE{0x01, 0x06, flags, window};
  if (count == 0) return true;
  return RegisterRawInputDevices(devices, count, sizeof(RAWINPUTDEVICE)) != FALSE;
}

BOOL CALLBACK addMonitor(HMONITOR, HDC, LPRECT bounds, LPARAM) {
  monitors.push_back(Rect{Point{static_cast<double>(bounds->left), static_cast<double>(bounds->top)},
                          static_cast<double>(bounds->right - bounds->left),
                          static_cast<double>(bounds->bottom - bounds->top)});
  return TRUE;
}

// Records and messages go out as written: no "\r\n" for "\n".
void useBinaryStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace

EventTap* createEventTap(std::uint32_t /*location*/, std::uint32_t /*placement*/,
                         std::uint32_t /*options*/, std::uint64_t mask, TapCallback callback,
                         void* userInfo) {
  useBinaryStreams();
  failureReason.clear();
  if (currentTap != nullptr || callback == nullptr) return nullptr;
  becomePerMonitorDpiAware();
  HWND window = createMessageWindow();
  if (window == nullptr) return nullptr;
  const RawSelection selection = rawSelectionFor(mask);
  if (!registerDevices(window, selection, RIDEV_INPUTSINK)) {
    failureReason = lastErrorText("RegisterRawInputDevices");
    DestroyWindow(window);
    return nullptr;
  }
  auto* tap = new EventTap{};
  tap->window = window;
  tap->callback = callback;
  tap->userInfo = userInfo;
  tap->raw.mask = mask;
  currentTap = tap;
  return tap;
}

const char* inputBackendName() { return "rawinput"; }

std::string tapFailureReason() { return failureReason; }

RunLoopSource* createRunLoopSource(EventTap* tap) {
  if (tap == nullptr) return nullptr;
  delete tap->runLoopSource;
  tap->runLoopSource = new RunLoopSource{tap};
  if (tap == currentTap) attached = false;
  return tap->runLoopSource;
}

void addSourceToCurrentRunLoop(RunLoopSource* source) {
  attached = source != nullptr && currentTap != nullptr && source == currentTap->runLoopSource;
}

void enableTap(EventTap* tap, bool enable) {
  if (tap != nullptr) tap->enabled = enable;
}

// Windows never switches Raw Input off, and the sensor only ever switches its tap on.
bool tapIsEnabled(EventTap* tap) { return tap != nullptr; }

// No permission guards input here; what a process of lower integrity may not see (input to
// an elevated window) is left out by the system without a word.
bool listenAccessGranted() { return true; }

void runCurrentRunLoop() {
  if (!attached || currentTap == nullptr) return;
  const HostWatch host = watchHost();
  if (host.parentGone) endForClosedReader();
  const DWORD handleCount = host.parent != nullptr ? 1 : 0;
  for (;;) {
    const DWORD woken = MsgWaitForMultipleObjectsEx(handleCount, &host.parent, INFINITE,
                                                    QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // The host has ended: nobody reads another record.
    if (handleCount == 1 && woken == WAIT_OBJECT_0) endForClosedReader();
    if (woken == WAIT_FAILED) return;
    // One message per wake: the wait returns at once while more are queued, and a second
    // look into an empty queue would cost as much as the message itself.
    MSG message;
    if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      DispatchMessageW(&message);
    }
  }
}

void releaseTap(EventTap* tap) {
  if (tap == nullptr) return;
  registerDevices(nullptr, rawSelectionFor(tap->raw.mask), RIDEV_REMOVE);
  DestroyWindow(tap->window);
  if (tap == currentTap) {
    currentTap = nullptr;
    attached = false;
  }
  delete tap->runLoopSource;
  delete tap;
}

Point eventLocation(const InputEvent* /*event*/) {
  POINT cursor{};
  if (!GetCursorPos(&cursor)) return Point{};
  return Point{static_cast<double>(cursor.x), static_cast<double>(cursor.y)};
}

std::int64_t eventIntegerValueField(const InputEvent* event, std::uint32_t field) {
  if (event == nullptr) return 0;
  if (field == kScrollWheelEventDeltaAxis1) return event->verticalDelta;
  if (field == kScrollWheelEventDeltaAxis2) return event->horizontalDelta;
  return 0;
}

void activeDisplayList(std::uint32_t capacity, DisplayId* list, std::uint32_t* count) {
  if (capacity == 0) {
    monitors.clear();
    EnumDisplayMonitors(nullptr, nullptr, addMonitor, 0);
  }
  const auto available = static_cast<std::uint32_t>(monitors.size());
  if (capacity == 0) {
    if (count != nullptr) *count = available;
    return;
  }
  std::uint32_t written = 0;
  for (; written < capacity && written < available; ++written) list[written] = written + 1;
  if (count != nullptr) *count = written;
}

Rect displayBounds(DisplayId display) {
  if (display == 0 || display > monitors.size()) return Rect{};
  return monitors[display - 1];
}

double wallClockMs() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-nanosecond ticks since 1601; the Unix epoch is 11644473600 seconds later.
  constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;
  return static_cast<double>(static_cast<LONGLONG>(ticks - kUnixEpochTicks)) / 10000.0;
}

}  // namespace activity_sensor
