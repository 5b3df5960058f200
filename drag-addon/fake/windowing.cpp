// The fake windowing backend: answers the monitor from the state in fake_windowing.h.
#include "windowing.h"

#include "drag_monitor.h"
#include "fake_windowing.h"

namespace drag_addon {

// The state is built on first use and shared by every function here, so a reference taken before a
// callback still points at it afterwards.
FakeWindowing& fakeWindowing() {
  static FakeWindowing state;
  return state;
}

void resetFakeWindowing() {
  FakeWindowing& fake = fakeWindowing();
  FakeWindowing fresh;
  fresh.monitor = fake.monitor;
  fresh.monitorMask = fake.monitorMask;
  // The count stays with the monitor it counts, since a reset does not take that monitor away.
  fresh.monitorsAdded = fake.monitorsAdded;
  // Numbering carries on, so a handle made before the reset cannot come to name a window created
  // after it.
  fresh.nextWindowId = fake.nextWindowId;
  fake = fresh;
}

NativeWindow createFakeWindow() {
  FakeWindowing& fake = fakeWindowing();
  const NativeWindow window{fake.nextWindowId++};
  fake.windows.insert(window.id);
  return window;
}

void destroyFakeWindow(NativeWindow window) { fakeWindowing().windows.erase(window.id); }

std::array<std::byte, 8> fakeHandle(NativeWindow window) {
  std::array<std::byte, 8> bytes{};
  // The lowest byte goes first whatever the host's byte order: id 258 becomes 2, 1 and six zeros,
  // which windowFromHandle turns back into 258.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(window.id >> (8 * i));
  return bytes;
}

Delivery deliverFakeEvent(WindowEvent event) {
  FakeWindowing& fake = fakeWindowing();
  Delivery delivery = Delivery::dispatched;
  // Bit n of the mask stands for event type n, so type 3 reaches the handler only if the mask
  // contains 8.
  const bool matches = (fake.monitorMask & (std::uint64_t{1} << event.type)) != 0;
  if (fake.monitor != nullptr && matches && fake.monitor(&event) == nullptr) {
    delivery = Delivery::swallowed;
  }
  // The handler may have delivered events of its own; this one is recorded once it is done.
  fakeWindowing().deliveries.push_back(delivery);
  return delivery;
}

void releaseFakeLeftButton() {
  // The bit is cleared first, so code run by the drag-ended callback already reads the button as
  // up.
  fakeWindowing().pressedButtons &= ~kLeftButton;
  handleLeftButtonUp();
}

void addLocalMonitor(napi_env, std::uint64_t mask, EventHandler handler) {
  FakeWindowing& fake = fakeWindowing();
  fake.monitor = handler;
  fake.monitorMask = mask;
  ++fake.monitorsAdded;
}

std::optional<NativeWindow> eventWindow(const WindowEvent& event) {
  // Liveness is looked up on each call, so the monitor's second query notices a window destroyed
  // by the drag-began callback. An event without a window falls through to the empty result below.
  if (event.window && !fakeWindowing().windows.contains(event.window->id)) return std::nullopt;
  return event.window;
}

int eventType(const WindowEvent& event) { return event.type; }

std::uint64_t eventModifierFlags(const WindowEvent& event) { return event.modifierFlags; }

DragOutcome performWindowDrag(NativeWindow window, const WindowEvent& event) {
  FakeWindowing& fake = fakeWindowing();
  // A raised drag returns before anything is recorded: dragsStarted and the pressed buttons keep
  // their values.
  if (event.dragRaises) return DragOutcome::raised;
  fake.dragsStarted.push_back(window);
  fake.pressedButtons = event.buttonsAfterDrag;
  return DragOutcome::started;
}

std::uint64_t pressedMouseButtons() { return fakeWindowing().pressedButtons; }

std::optional<NativeWindow> windowFromHandle(napi_env, std::span<const std::byte> handle) {
  if (handle.size() < 8) return std::nullopt;
  std::uint64_t id = 0;
  for (size_t i = 0; i < 8; ++i) id |= std::uint64_t(handle[i]) << (8 * i);
  // Ids are handed out from 1, so a handle of eight zero bytes names no created window, nor does
  // one whose window was destroyed.
  if (!fakeWindowing().windows.contains(id)) return std::nullopt;
  return NativeWindow{id};
}

bool windowingUsableOnThisThread() { return !fakeWindowing().offWindowingThread; }

DragSupport dragSupport(napi_env) {
  if (windowingUsableOnThisThread()) return {"fake", true, "", ""};
  return {"fake", false, "off-main-thread", "The fake windowing is off its thread."};
}

void holdTargetWindow(std::optional<NativeWindow> window) {
  fakeWindowing().heldWindows.push_back(window);
}

}  // namespace drag_addon
