// Test-only view of the fake windowing backend: an in-memory window system whose windows,
// events and pressed buttons each test sets up, and which records what the monitor did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "windowing.h"

namespace drag_addon {

struct WindowEvent {
  std::optional<NativeWindow> window;
  int type = kLeftMouseDown;
  std::uint64_t modifierFlags = 0;
  // The buttons the fake reports as down once the drag call has returned.
  std::uint64_t buttonsAfterDrag = 0;
  // Whether the drag call fails as the platform's exception would.
  bool dragRaises = false;
};

enum class Delivery { dispatched, swallowed };

struct FakeWindowing {
  // The installed monitor; it outlives resets, as a real one outlives every call.
  EventHandler monitor = nullptr;
  std::uint64_t monitorMask = 0;
  int monitorsAdded = 0;

  // The calling thread may not use the windowing, as a worker may not use AppKit's.
  bool offWindowingThread = false;

  std::set<std::uint64_t> windows;
  std::uint64_t nextWindowId = 1;
  std::uint64_t pressedButtons = 0;
  std::vector<NativeWindow> dragsStarted;
  std::vector<Delivery> deliveries;
  // What setWindow asked the backend to keep alive, call by call.
  std::vector<std::optional<NativeWindow>> heldWindows;
};

FakeWindowing& fakeWindowing();

// Forgets windows, buttons and records; keeps the monitor.
void resetFakeWindowing();

NativeWindow createFakeWindow();
void destroyFakeWindow(NativeWindow window);

// A handle buffer's bytes for a window: its number in 8 little-endian bytes.
std::array<std::byte, 8> fakeHandle(NativeWindow window);

// Passes the event through the monitor, when one is installed, as the platform would
// before dispatching it, and records the outcome.
Delivery deliverFakeEvent(WindowEvent event);

// The left button goes up without a mouse-up reaching the monitor: the backend reports it.
void releaseFakeLeftButton();

}  // namespace drag_addon
