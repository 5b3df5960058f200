/*
 * Carries a drag from a mouse-down on the target window to its end, which comes straight after the
 * native call or, if the button is still down then, at the next mouse-up.
 */
#include "drag_monitor.h"

#include "bindings.h"
#include "module_state.h"

namespace drag_addon {
namespace {

void endDrag() {
  // Both flags are cleared before the callback runs, so a mouse-down delivered from inside it can
  // start a new drag.
  dragInProgress = false;
  awaitMouseUp = false;
  callRef(dragEndedRef);
}

}  // namespace

void installMonitor(napi_env env) {
  std::call_once(onceToken, [env] {
    addLocalMonitor(env, kLeftMouseDownMask | kLeftMouseUpMask, handleDragEvent);
  });
}

WindowEvent* handleDragEvent(WindowEvent* event) {
  const std::optional<NativeWindow> window = eventWindow(*event);
  if (!window || window != targetWindow) return event;

  const int type = eventType(*event);
  if (type == kLeftMouseUp && awaitMouseUp) {
    endDrag();
    return event;
  }
  if (type != kLeftMouseDown || !dragEnabled || dragInProgress ||
      (eventModifierFlags(*event) & kControlModifier) != 0) {
    return event;
  }

  // Set before the callback, so a mouse-down delivered from inside it cannot start a second drag.
  dragInProgress = true;
  callRef(dragBeganRef);
  // The callback may have closed the window; a window that is gone cannot be dragged.
  const std::optional<NativeWindow> dragged = eventWindow(*event);
  if (!dragged || performWindowDrag(*dragged, *event) == DragOutcome::raised) {
    endDrag();
    return event;
  }
  if ((pressedMouseButtons() & kLeftButton) != 0) {
    awaitMouseUp = true;
    return nullptr;
  }
  endDrag();
  return nullptr;
}

void handleLeftButtonUp() {
  if (!awaitMouseUp) return;
  endDrag();
}

}  // namespace drag_addon
