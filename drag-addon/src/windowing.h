// The windowing operations the drag monitor needs, one backend per platform (x11/, macos/,
// fake/), chosen at link time. Each backend defines every function below and WindowEvent.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace drag_addon {

// One of the host's own windows, as the backend names it: an X window ID, or the address of a
// window object. Equal values name the same window. An address stays valid while the window
// is the target, since the backend keeps the target alive (holdTargetWindow).
struct NativeWindow {
  std::uint64_t id = 0;
  friend bool operator==(NativeWindow, NativeWindow) = default;
};

// A left mouse-down or mouse-up as the backend sees it before the host does.
struct WindowEvent;

// Returns the event to let it reach the host, or nullptr to swallow it.
using EventHandler = WindowEvent* (*)(WindowEvent* event);

// Whether the native drag could be started; "raised" stands for the platform's exception
// (the window vanished, the platform refused), reported as a value.
enum class DragOutcome { started, raised };

inline constexpr int kLeftMouseDown = 1;
inline constexpr int kLeftMouseUp = 2;
inline constexpr std::uint64_t kLeftMouseDownMask = 1u << kLeftMouseDown;
inline constexpr std::uint64_t kLeftMouseUpMask = 1u << kLeftMouseUp;
inline constexpr std::uint64_t kControlModifier = 0x40000;
inline constexpr std::uint64_t kLeftButton = 1u << 0;

// Whether the calling thread may use the windowing at all; install and setWindow answer
// false, and touch nothing, where it may not. AppKit's windows and views belong to the main
// thread, while a host may load the module in a worker too.
bool windowingUsableOnThisThread();

// Whether this process can drag its windows from the calling thread, and why not: `reason`
// is "no-display", "native-wayland", "no-xinput", "off-main-thread" or "no-application"
// (empty when usable),
// `problem` one sentence for a person (empty when usable). `backend` names the backend.
struct DragSupport {
  std::string backend;
  bool usable = false;
  std::string reason;
  std::string problem;
};
DragSupport dragSupport(napi_env env);

// Calls the handler, on the host's JavaScript thread, for each event matching the mask,
// before the host sees it. The monitor is never removed. The environment names the
// thread and event loop the events arrive on.
void addLocalMonitor(napi_env env, std::uint64_t mask, EventHandler handler);

// The window the event belongs to, or none.
std::optional<NativeWindow> eventWindow(const WindowEvent& event);

// kLeftMouseDown or kLeftMouseUp.
int eventType(const WindowEvent& event);

// The modifier bits held during the event (kControlModifier among them).
std::uint64_t eventModifierFlags(const WindowEvent& event);

// Starts the native drag of the window from the given mouse-down.
DragOutcome performWindowDrag(NativeWindow window, const WindowEvent& event);

// The mouse buttons down at the moment of the call (kLeftButton among them).
std::uint64_t pressedMouseButtons();

// The window that the bytes of a host's handle buffer name, or none when they do not prove
// to be one of this process's own windows.
std::optional<NativeWindow> windowFromHandle(napi_env env, std::span<const std::byte> handle);

// Called whenever setWindow stores the target, with the new target or none. A backend whose
// windows are objects keeps the new one alive and lets the previous one go; one that resolves
// its identifiers again at each use keeps nothing.
void holdTargetWindow(std::optional<NativeWindow> window);

}  // namespace drag_addon
