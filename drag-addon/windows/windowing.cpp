// The Windows windowing backend: a mouse hook on the main thread as the local monitor, the
// window of an event from the message's own window, the system's move loop as the native
// drag. A window is named by its HWND, looked up among the process's top-level windows at
// each use.
#include "windowing.h"

#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// after windows.h, whose types it uses
#include <tlhelp32.h>

#include <string>

#include "drag_monitor.h"
#include "mouse_messages.h"

namespace drag_addon {

struct WindowEvent {
  HWND window;  // the window the message is for, a child window of the host's perhaps
  int type;
  POINT point;  // screen coordinates
};

namespace {

EventHandler monitorHandler = nullptr;
std::uint64_t monitorMask = 0;
// Looks at the left button while a drag awaits its mouse-up: the release may go to another
// window, or to none of this thread's.
UINT_PTR buttonPoll = 0;
// Why the system refused the mouse hook (GetLastError), or 0.
DWORD hookRefused = 0;

// How often the left button is looked at while a drag awaits its mouse-up.
constexpr UINT kButtonPollMs = 16;

HWND hwndOf(std::uint64_t value) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

std::uint64_t valueOf(HWND window) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(window));
}

// The process's main thread: the one created first. In node.exe and in Electron it runs
// JavaScript and owns the windows.
DWORD findMainThread() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  const DWORD process = GetCurrentProcessId();
  DWORD found = 0;
  ULONGLONG earliest = ~ULONGLONG{0};
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    FILETIME created{}, exited{}, kernel{}, user{};
    if (GetThreadTimes(thread, &created, &exited, &kernel, &user)) {
      const ULONGLONG time = (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
      if (time < earliest) {
        earliest = time;
        found = entry.th32ThreadID;
      }
    }
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return found;
}

DWORD mainThread() {
  static const DWORD thread = findMainThread();
  return thread;
}

struct WindowSearch {
  HWND wanted;
  DWORD process;
  bool found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM data) {
  auto& search = *reinterpret_cast<WindowSearch*>(data);
  if (window != search.wanted) return TRUE;
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  search.found = owner == search.process;
  return FALSE;
}

// Whether the value is one of this process's top-level windows. Values are compared with the
// system's list first: nothing is asked of a handle that is not among them.
bool isOwnTopLevelWindow(HWND window) {
  if (window == nullptr) return false;
  WindowSearch search{window, GetCurrentProcessId(), false};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

BOOL CALLBACK anyWindow(HWND, LPARAM data) {
  *reinterpret_cast<bool*>(data) = true;
  return FALSE;
}

bool threadHasWindow() {
  bool found = false;
  EnumThreadWindows(GetCurrentThreadId(), anyWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

bool keyDown(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }

void CALLBACK pollLeftButton(HWND, UINT, UINT_PTR, DWORD) {
  if ((pressedMouseButtons() & kLeftButton) != 0) return;
  KillTimer(nullptr, buttonPoll);
  buttonPoll = 0;
  handleLeftButtonUp();
}

void pollLeftButtonUntilReleased() {
  if (buttonPoll == 0) buttonPoll = SetTimer(nullptr, 0, kButtonPollMs, pollLeftButton);
}

LRESULT CALLBACK mouseHook(int code, WPARAM message, LPARAM data) {
  // HC_NOREMOVE: the host only peeked; the same message comes again when it is taken.
  if (code == HC_ACTION && monitorHandler != nullptr) {
    const auto& mouse = *reinterpret_cast<const MOUSEHOOKSTRUCT*>(data);
    const int type =
        windows::monitoredEventType(static_cast<unsigned>(message), mouse.wHitTestCode);
    if (type != 0 && (monitorMask & (std::uint64_t{1} << type)) != 0) {
      WindowEvent event{mouse.hwnd, type, mouse.pt};
      if (monitorHandler(&event) == nullptr) {
        // Only a mouse-down that began a drag is swallowed.
        pollLeftButtonUntilReleased();
        return 1;
      }
    }
  }
  return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

// The mouse hook is the main thread's, and so are the windows it sees.
bool windowingUsableOnThisThread() { return GetCurrentThreadId() == mainThread(); }

DragSupport dragSupport(napi_env) {
  if (!windowingUsableOnThisThread())
    return {"win32", false, "off-main-thread",
            "The drag module was called off the process's main thread, whose windows alone its "
            "mouse hook sees."};
  if (hookRefused != 0)
    return {"win32", false, "no-hook",
            "Windows refused the drag module's mouse hook (error " + std::to_string(hookRefused) +
                "), so no press reaches it."};
  if (!threadHasWindow())
    return {"win32", false, "no-window",
            "The main thread has no window yet, so no press can reach the drag module; ask "
            "again once the host's window exists."};
  return {"win32", true, "", ""};
}

void addLocalMonitor(napi_env, std::uint64_t mask, EventHandler handler) {
  monitorHandler = handler;
  monitorMask = mask;
  // A hook of this thread alone: it runs inside the host's own message loop, on the
  // JavaScript thread, before each mouse message is handed to a window. Never removed.
  if (SetWindowsHookExW(WH_MOUSE, mouseHook, nullptr, GetCurrentThreadId()) == nullptr) {
    const DWORD error = GetLastError();
    hookRefused = error != 0 ? error : ERROR_ACCESS_DENIED;
  }
}

std::optional<NativeWindow> eventWindow(const WindowEvent& event) {
  // A press in a child window (Chromium's render widget) belongs to its top-level window.
  HWND root = event.window != nullptr ? GetAncestor(event.window, GA_ROOT) : nullptr;
  if (root == nullptr) return std::nullopt;
  return NativeWindow{valueOf(root)};
}

int eventType(const WindowEvent& event) { return event.type; }

std::uint64_t eventModifierFlags(const WindowEvent&) {
  // The thread's key state is that of the messages it has taken; a key pressed while another
  // thread's window had the focus is only in the asynchronous state.
  const bool control = GetKeyState(VK_CONTROL) < 0 || keyDown(VK_CONTROL);
  return control ? kControlModifier : 0;
}

DragOutcome performWindowDrag(NativeWindow window, const WindowEvent& event) {
  // A window closed meanwhile, or no longer the process's own, is not dragged.
  HWND target = hwndOf(window.id);
  if (!isOwnTopLevelWindow(target)) return DragOutcome::raised;
  // The system's move loop, as a press on a caption starts it: it follows the pointer and
  // returns once the left button is up (a release already queued ends it at once).
  ReleaseCapture();
  SendMessageW(target, WM_NCLBUTTONDOWN, HTCAPTION,
               MAKELPARAM(static_cast<short>(event.point.x), static_cast<short>(event.point.y)));
  return DragOutcome::started;
}

std::uint64_t pressedMouseButtons() {
  // GetAsyncKeyState reads the physical buttons; with the buttons swapped the logical left
  // one is the physical right.
  const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
  std::uint64_t buttons = 0;
  if (keyDown(swapped ? VK_RBUTTON : VK_LBUTTON)) buttons |= kLeftButton;
  if (keyDown(swapped ? VK_LBUTTON : VK_RBUTTON)) buttons |= 1u << 1;
  if (keyDown(VK_MBUTTON)) buttons |= 1u << 2;
  return buttons;
}

std::optional<NativeWindow> windowFromHandle(napi_env, std::span<const std::byte> handle) {
  const std::uint64_t value = windows::handleValue(handle);
  if (!isOwnTopLevelWindow(hwndOf(value))) return std::nullopt;
  return NativeWindow{value};
}

// An HWND is looked up again at every use, and a window that is gone fails that look-up.
void holdTargetWindow(std::optional<NativeWindow>) {}

}  // namespace drag_addon
