// The drag monitor's windowing on macOS: AppKit's local event monitor, event attributes,
// pressed mouse buttons and the native window drag. A window is named by its window number.
#include "windowing.h"

#import <AppKit/AppKit.h>

#include <cstring>

#include "drag_monitor.h"

namespace drag_addon {

struct WindowEvent {
  NSEvent* event = nil;
};

namespace {

// How often the left button is looked at while a drag may await its mouse-up.
constexpr NSTimeInterval buttonPollInterval = 1.0 / 60.0;

NSTimer* buttonPoll = nil;

NativeWindow nativeWindow(NSWindow* window) {
  return NativeWindow{static_cast<std::uint64_t>(window.windowNumber)};
}

void pollLeftButton(NSTimer* timer) {
  if (([NSEvent pressedMouseButtons] & kLeftButton) != 0) return;
  [timer invalidate];
  buttonPoll = nil;
  handleLeftButtonUp();
}

// The window server may take the mouse-up of a native drag for itself, so that the
// application never sees it. While a drag may be waiting for one, the button itself is looked
// at; the timer runs in the common modes so that it also fires while a tracking loop runs.
void pollLeftButtonUntilReleased() {
  if (buttonPoll != nil) return;
  buttonPoll = [NSTimer timerWithTimeInterval:buttonPollInterval
                                      repeats:YES
                                        block:^(NSTimer* timer) {
                                          pollLeftButton(timer);
                                        }];
  [[NSRunLoop mainRunLoop] addTimer:buttonPoll forMode:NSRunLoopCommonModes];
}

NSEvent* monitored(EventHandler handler, NSEvent* event) {
  WindowEvent windowEvent{event};
  if (handler(&windowEvent) != nullptr) return event;
  // Only a mouse-down that began a drag is swallowed.
  pollLeftButtonUntilReleased();
  return nil;
}

}  // namespace

void addLocalMonitor(napi_env, std::uint64_t mask, EventHandler handler) {
  // AppKit calls local monitors on the main thread, which is the host's JavaScript thread.
  // The monitor object is not kept: the monitor lives as long as the process.
  [NSEvent addLocalMonitorForEventsMatchingMask:static_cast<NSEventMask>(mask)  // 6
                                        handler:^NSEvent*(NSEvent* event) {
                                          return monitored(handler, event);
                                        }];
}

std::optional<NativeWindow> eventWindow(const WindowEvent& event) {
  NSWindow* window = event.event.window;
  if (window == nil) return std::nullopt;
  return nativeWindow(window);
}

int eventType(const WindowEvent& event) { return static_cast<int>(event.event.type); }

std::uint64_t eventModifierFlags(const WindowEvent& event) {
  return static_cast<std::uint64_t>(event.event.modifierFlags);
}

DragOutcome performWindowDrag(NativeWindow window, const WindowEvent& event) {
  @try {
    NSWindow* dragged = [NSApp windowWithWindowNumber:static_cast<NSInteger>(window.id)];
    if (dragged == nil) return DragOutcome::raised;
    [dragged performWindowDragWithEvent:event.event];
    return DragOutcome::started;
  } @catch (NSException*) {
    return DragOutcome::raised;
  }
}

std::uint64_t pressedMouseButtons() {
  return static_cast<std::uint64_t>([NSEvent pressedMouseButtons]);
}

std::optional<NativeWindow> windowFromHandle(napi_env, std::span<const std::byte> handle) {
  // The first 8 bytes hold the address of a view in the machine's byte order. It is trusted
  // only once it equals the content view of one of the application's own windows: nothing is
  // sent to an address before that.
  if (handle.size() < sizeof(void*)) return std::nullopt;
  void* address = nullptr;
  std::memcpy(&address, handle.data(), sizeof address);
  if (address == nullptr) return std::nullopt;
  for (NSWindow* window in [NSApp windows]) {
    NSView* contentView = window.contentView;
    if ((__bridge void*)contentView != address) continue;
    NSWindow* viewWindow = contentView.window;
    if (viewWindow == nil) return std::nullopt;
    return nativeWindow(viewWindow);
  }
  return std::nullopt;
}

}  // namespace drag_addon
