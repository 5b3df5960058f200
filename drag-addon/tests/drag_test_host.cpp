// drag-test-host.node: what a Windows host gives the drag module in the tests, from node.exe.
// Frameless windows of the calling thread, whose window procedure records the mouse messages
// that reach them, and the message loop that a host such as Electron runs on its JavaScript
// thread (node.exe runs none). Never shipped.
//   openWindow(x, y, width, height[, parentHandle]) -> handle (8 bytes, as Electron's)
//   closeWindow(handle)
//   origin(handle) -> [x, y] of the window's top left corner on the screen
//   received(handle) -> the mouse messages its window procedure got: 'move', 'down', 'up',
//     'nc-down'
//   pump() -> how many messages were dispatched; runs the hooks and window procedures
//   cursor() -> [x, y], the pointer on the screen
//   isWindow(buffer) -> whether its first 8 bytes are a window's handle, of any process
//   ownTopLevelWindows() -> the handles of this process's top-level windows, the system's own
//     among them (each GUI thread has an input method window, for one)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <node_api.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kClassName[] = L"DragTestHostWindow";

// The recorded mouse messages by window, oldest first. An entry appears when the window opens and
// goes when closeWindow succeeds; reading it through received() does not empty it.
std::map<HWND, std::vector<std::string>> messages;

// Notes the four mouse messages of interest and passes each message, noted or not, to the default
// handling. A message that is taken away before it is dispatched leaves no entry, which is how a
// test can tell swallowed from delivered.
LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const char* name = nullptr;
  switch (message) {
    case WM_MOUSEMOVE:
      name = "move";
      break;
    case WM_LBUTTONDOWN:
      name = "down";
      break;
    case WM_LBUTTONUP:
      name = "up";
      break;
    case WM_NCLBUTTONDOWN:
      name = "nc-down";
      break;
    default:
      break;
  }
  if (name != nullptr) messages[window].push_back(name);
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerClass() {
  // The static runs the registration once per process, since registering the same class name again
  // would fail. A failure is remembered too, so later calls answer false without another attempt.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProcedure;
    // The executable's own module handle, the same value that OpenWindow passes when creating a
    // window; the class is looked up by name and module together.
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Windows expects a system colour used as a class brush to be given as its index plus one.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
  }();
  return registered;
}

// Node-API overwrites count with the number of arguments really passed, and the vector is resized
// to it. With room for 5 and 4 passed, the result has 4 entries, so callers can test size() for
// optional arguments. Passing more than the room allows adds null entries at the end.
std::vector<napi_value> arguments(napi_env env, napi_callback_info info, size_t count) {
  std::vector<napi_value> argv(count, nullptr);
  napi_get_cb_info(env, info, &count, argv.data(), nullptr, nullptr);
  argv.resize(count);
  return argv;
}

// A value that is not a number leaves the result at 0 and raises no error.
int32_t integer(napi_env env, napi_value value) {
  int32_t result = 0;
  napi_get_value_int32(env, value, &result);
  return result;
}

// Gives null for a missing value, for something that is not a buffer and for a buffer shorter than
// a handle; extra bytes are ignored. Whether the window still exists is not checked here.
HWND windowOf(napi_env env, napi_value value) {
  void* data = nullptr;
  size_t length = 0;
  if (value == nullptr || napi_get_buffer_info(env, value, &data, &length) != napi_ok ||
      length < sizeof(HWND))
    return nullptr;
  HWND window = nullptr;
  // Copied byte by byte because a buffer's data need not be aligned for a handle.
  std::memcpy(&window, data, sizeof window);
  return window;
}

// The buffer holds a copy of the handle's own bytes, not of anything it points to, so windowOf can
// read the same value back.
napi_value handleOf(napi_env env, HWND window) {
  napi_value buffer = nullptr;
  napi_create_buffer_copy(env, sizeof window, &window, nullptr, &buffer);
  return buffer;
}

napi_value pair(napi_env env, int32_t first, int32_t second) {
  napi_value array = nullptr, x = nullptr, y = nullptr;
  napi_create_array_with_length(env, 2, &array);
  napi_create_int32(env, first, &x);
  napi_create_int32(env, second, &y);
  napi_set_element(env, array, 0, x);
  napi_set_element(env, array, 1, y);
  return array;
}

// Call this straight after the failing Win32 function, because another call may overwrite the
// thread's last error. The exception is thrown once the binding returns to JavaScript, so the null
// result is never seen there.
napi_value fail(napi_env env, const char* what) {
  const std::string message =
      std::string(what) + " failed with error " + std::to_string(GetLastError());
  napi_throw_error(env, nullptr, message.c_str());
  return nullptr;
}

napi_value OpenWindow(napi_env env, napi_callback_info info) {
  const auto argv = arguments(env, info, 5);
  if (argv.size() < 4) return fail(env, "openWindow(x, y, width, height)");
  if (!registerClass()) return fail(env, "RegisterClassExW");
  HWND parent = argv.size() > 4 ? windowOf(env, argv[4]) : nullptr;
  // With a parent the window is a child, and its x and y count from the parent's client area.
  // Without one it is a frameless popup placed in screen coordinates, and topmost, so that
  // ordinary windows do not cover it and take the mouse input.
  const DWORD style = parent != nullptr ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
  HWND window =
      CreateWindowExW(parent != nullptr ? 0 : WS_EX_TOPMOST, kClassName, L"drag test", style,
                      integer(env, argv[0]), integer(env, argv[1]), integer(env, argv[2]),
                      integer(env, argv[3]), parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return fail(env, "CreateWindowExW");
  UpdateWindow(window);
  // Indexing creates an empty list when there is none, and keeps anything the window procedure
  // recorded while the window was being created.
  messages[window];
  return handleOf(env, window);
}

napi_value CloseWindow(napi_env env, napi_callback_info info) {
  const auto argv = arguments(env, info, 1);
  HWND window = argv.empty() ? nullptr : windowOf(env, argv[0]);
  if (window == nullptr || !DestroyWindow(window)) return fail(env, "DestroyWindow");
  // Erased after the window is gone, so that a later window given the same handle value starts
  // with an empty list.
  messages.erase(window);
  return nullptr;
}

napi_value Origin(napi_env env, napi_callback_info info) {
  const auto argv = arguments(env, info, 1);
  RECT rect{};
  if (argv.empty() || !GetWindowRect(windowOf(env, argv[0]), &rect))
    return fail(env, "GetWindowRect");
  return pair(env, rect.left, rect.top);
}

napi_value Received(napi_env env, napi_callback_info info) {
  const auto argv = arguments(env, info, 1);
  const auto found = argv.empty() ? messages.end() : messages.find(windowOf(env, argv[0]));
  napi_value array = nullptr;
  napi_create_array(env, &array);
  // A window with no entry, or a missing argument, gives an empty array and not an error.
  if (found == messages.end()) return array;
  for (uint32_t i = 0; i < found->second.size(); ++i) {
    napi_value name = nullptr;
    napi_create_string_utf8(env, found->second[i].c_str(), NAPI_AUTO_LENGTH, &name);
    napi_set_element(env, array, i, name);
  }
  return array;
}

napi_value Pump(napi_env env, napi_callback_info) {
  MSG message{};
  int32_t count = 0;
  // Takes messages for any window of the calling thread until the queue is empty, and returns
  // without waiting for more. Input that arrives while the loop runs is handled in the same call.
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
    ++count;
  }
  napi_value result = nullptr;
  napi_create_int32(env, count, &result);
  return result;
}

napi_value Cursor(napi_env env, napi_callback_info) {
  POINT point{};
  if (!GetCursorPos(&point)) return fail(env, "GetCursorPos");
  return pair(env, point.x, point.y);
}

napi_value IsWindowHandle(napi_env env, napi_callback_info info) {
  const auto argv = arguments(env, info, 1);
  const HWND window = argv.empty() ? nullptr : windowOf(env, argv[0]);
  napi_value result = nullptr;
  // The null test answers false for a buffer that is missing or too short; IsWindow answers false
  // for a handle whose window has been destroyed.
  napi_get_boolean(env, window != nullptr && IsWindow(window), &result);
  return result;
}

BOOL CALLBACK collectOwn(HWND window, LPARAM data) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId())
    reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  // TRUE keeps the enumeration going; FALSE would end it at the first window.
  return TRUE;
}

napi_value OwnTopLevelWindows(napi_env env, napi_callback_info) {
  std::vector<HWND> windows;
  // The address of a local vector can be passed because EnumWindows makes its callbacks before it
  // returns.
  EnumWindows(collectOwn, reinterpret_cast<LPARAM>(&windows));
  napi_value array = nullptr;
  napi_create_array(env, &array);
  for (uint32_t i = 0; i < windows.size(); ++i)
    napi_set_element(env, array, i, handleOf(env, windows[i]));
  return array;
}

}  // namespace

extern "C" {

NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1(void) { return NAPI_VERSION; }

// Node finds this function by its exported name, which the extern "C" block keeps unmangled. Each
// name in the table serves both as the function's name and as its property on exports, so a new
// function needs one more row.
NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  const std::pair<const char*, napi_callback> functions[] = {
      {"openWindow", OpenWindow},
      {"closeWindow", CloseWindow},
      {"origin", Origin},
      {"received", Received},
      {"pump", Pump},
      {"cursor", Cursor},
      {"isWindow", IsWindowHandle},
      {"ownTopLevelWindows", OwnTopLevelWindows},
  };
  for (const auto& [name, callback] : functions) {
    napi_value function = nullptr;
    napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, nullptr, &function);
    napi_set_named_property(env, exports, name, function);
  }
  return exports;
}
}
