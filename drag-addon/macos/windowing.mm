// The drag monitor's windowing on macOS: AppKit's local event monitor, event attributes,
// pressed mouse buttons and the native window drag. A window is named by the address of its
// NSWindow object, compared by identity; the target window is held strongly while it is the
// target, so its address cannot pass to another window. A window number would not do: a
// window without a window device has none yet, and numbers change and are reused.
#include "windowing.h"

#import <AppKit/AppKit.h>
#include <pthread.h>

#include <cstring>

#include "drag_monitor.h"

namespace drag_addon {

struct WindowEvent {
  NSEvent* event = nil;
};

namespace {

// How often the left button is looked at while a drag may await its mouse-up.
constexpr NSTimeInterval buttonPollInterval = 1.0 / 60.0;

// Never destroyed: a destructor at exit would release them while the host tears down,
// off the run loop and possibly after AppKit is gone.
[[clang::no_destroy]] NSTimer* buttonPoll = nil;

// The target window, owned: storing a new one retains it and releases the old one.
[[clang::no_destroy]] NSWindow* heldTarget = nil;

std::uint64_t addressOf(id object) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>((__bridge void*)object));
}

NativeWindow nativeWindow(NSWindow* window) { return NativeWindow{addressOf(window)}; }

// The application's window at that address, found by comparing addresses only: nothing is
// sent to the address itself, which may name no object at all.
NSWindow* applicationWindow(std::uint64_t address) {
  if (address == 0) return nil;
  for (NSWindow* window in [NSApp windows]) {
    if (addressOf(window) == address) return window;
  }
  return nil;
}

// The view at that address in the window's view tree, from its content view (the highest
// view the application may reach; above it are the frame's private views) down, or nil.
// Addresses are compared before a view is used.
NSView* viewInWindow(NSWindow* window, std::uint64_t address) {
  NSView* top = window.contentView;
  if (top == nil) return nil;
  NSMutableArray<NSView*>* pending = [NSMutableArray arrayWithObject:top];
  while (pending.count > 0) {
    NSView* view = pending.lastObject;
    [pending removeLastObject];
    if (addressOf(view) == address) return view;
    [pending addObjectsFromArray:view.subviews];
  }
  return nil;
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

// Views and windows are the main thread's alone; a worker gets no AppKit call at all.
bool windowingUsableOnThisThread() { return pthread_main_np() == 1; }

DragSupport dragSupport(napi_env) {
  if (!windowingUsableOnThisThread()) {
    return {"appkit", false, "off-main-thread",
            "The drag module was called off the main thread, where AppKit's windows may not be "
            "used."};
  }
  // Plain Node.js, or an Electron utility process, has no application object: no windows,
  // and local monitors that never fire. NSApp is read only; asking for the shared
  // application would make one.
  if (NSApp == nil) {
    return {"appkit", false, "no-application",
            "This process runs no AppKit application (plain Node.js or a utility process), so "
            "it has no windows to drag."};
  }
  return {"appkit", true, "", ""};
}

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
    // A window that is no longer one of the application's (closed meanwhile) is not dragged.
    NSWindow* dragged = applicationWindow(window.id);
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
  // only once it equals a view in the tree of one of the application's own windows: nothing
  // is sent to an address before that. The view's own window must then be one of them too.
  if (handle.size() < sizeof(void*)) return std::nullopt;
  void* pointer = nullptr;
  std::memcpy(&pointer, handle.data(), sizeof pointer);
  const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(pointer));
  if (address == 0) return std::nullopt;
  for (NSWindow* window in [NSApp windows]) {
    NSView* view = viewInWindow(window, address);
    if (view == nil) continue;
    NSWindow* viewWindow = view.window;
    if (viewWindow == nil || applicationWindow(addressOf(viewWindow)) == nil) return std::nullopt;
    return nativeWindow(viewWindow);
  }
  return std::nullopt;
}

void holdTargetWindow(std::optional<NativeWindow> window) {
  // The window was found among the application's windows in this same call of setWindow;
  // it is looked up there again rather than taken from its address.
  heldTarget = window ? applicationWindow(window->id) : nil;
}

}  // namespace drag_addon
