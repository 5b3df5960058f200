// The X11 windowing backend, first form: no display is used yet, so no handle names a
// window and the monitor never fires.
#include "windowing.h"

namespace drag_addon {

struct WindowEvent {};

void addLocalMonitor(napi_env, std::uint64_t, EventHandler) {}

std::optional<NativeWindow> eventWindow(const WindowEvent&) { return std::nullopt; }

int eventType(const WindowEvent&) { return 0; }

std::uint64_t eventModifierFlags(const WindowEvent&) { return 0; }

DragOutcome performWindowDrag(NativeWindow, const WindowEvent&) { return DragOutcome::raised; }

std::uint64_t pressedMouseButtons() { return 0; }

std::optional<NativeWindow> windowFromHandle(napi_env, std::span<const std::byte>) {
  return std::nullopt;
}

}  // namespace drag_addon
