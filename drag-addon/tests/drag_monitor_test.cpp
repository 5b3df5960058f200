// The drag monitor's state machine over the fake backend: every transition of the state
// table, then the sequences where a fault would show.
#include "drag_monitor.h"

#include <gtest/gtest.h>

#include "module_fixture.h"

namespace drag_addon {
namespace {

// The state between two events as the tests see it: awaiting means that a drag was started and its
// mouse-up has yet to come.
enum class State { idle, awaiting };

// Between handler calls the monitor's two flags must agree. A mismatch is reported as a test
// failure, but the result still follows awaitMouseUp, so the caller's own check runs too.
State currentState() {
  EXPECT_EQ(dragInProgress, awaitMouseUp) << "dragging outside a handler call";
  return awaitMouseUp ? State::awaiting : State::idle;
}

// One row of the state table: the state and event going in, what the fake backend does with the
// drag, and then the callbacks, state, delivery and drag count coming out.
struct Transition {
  const char* name;
  State before;
  int type;
  bool enabled;
  bool control;
  // The buttons the backend reports once the native drag has returned. Only the left bit decides:
  // with it set the drag waits for a mouse-up, without it the drag has ended. The value 0b110 has
  // bits 1 and 2 but not bit 0, so it counts as released.
  std::uint64_t buttonsAfterDrag;
  // Makes the native drag fail to start. This takes precedence over buttonsAfterDrag: the raising
  // row has the left button down and still ends idle.
  bool raises;
  std::vector<std::string> callbacks;
  State after;
  Delivery delivery;
  size_t dragsStarted;
};

// Patterns worth keeping when rows are added: an event is swallowed only when a drag really
// started; "began" is followed by "ended" at once unless the state becomes awaiting; and switching
// dragging off or holding Control blocks a new drag but not the end of a running one.
const Transition kTransitions[] = {
    {"down, drag returns with the left button up",
     State::idle,
     kLeftMouseDown,
     true,
     false,
     0,
     false,
     {"began", "ended"},
     State::idle,
     Delivery::swallowed,
     1},
    {"down, drag returns with the left button down",
     State::idle,
     kLeftMouseDown,
     true,
     false,
     kLeftButton,
     false,
     {"began"},
     State::awaiting,
     Delivery::swallowed,
     1},
    {"down, only another button down after the drag",
     State::idle,
     kLeftMouseDown,
     true,
     false,
     0b110,
     false,
     {"began", "ended"},
     State::idle,
     Delivery::swallowed,
     1},
    {"down, drag raises",
     State::idle,
     kLeftMouseDown,
     true,
     false,
     kLeftButton,
     true,
     {"began", "ended"},
     State::idle,
     Delivery::dispatched,
     0},
    {"down, dragging disabled",
     State::idle,
     kLeftMouseDown,
     false,
     false,
     0,
     false,
     {},
     State::idle,
     Delivery::dispatched,
     0},
    {"down, Control held",
     State::idle,
     kLeftMouseDown,
     true,
     true,
     0,
     false,
     {},
     State::idle,
     Delivery::dispatched,
     0},
    {"up while idle",
     State::idle,
     kLeftMouseUp,
     true,
     false,
     0,
     false,
     {},
     State::idle,
     Delivery::dispatched,
     0},
    {"up while idle, dragging disabled",
     State::idle,
     kLeftMouseUp,
     false,
     false,
     0,
     false,
     {},
     State::idle,
     Delivery::dispatched,
     0},
    {"awaited up",
     State::awaiting,
     kLeftMouseUp,
     true,
     false,
     0,
     false,
     {"ended"},
     State::idle,
     Delivery::dispatched,
     0},
    {"awaited up, dragging disabled",
     State::awaiting,
     kLeftMouseUp,
     false,
     true,
     0,
     false,
     {"ended"},
     State::idle,
     Delivery::dispatched,
     0},
    {"down while awaiting",
     State::awaiting,
     kLeftMouseDown,
     true,
     false,
     0,
     false,
     {},
     State::awaiting,
     Delivery::dispatched,
     0},
};

// Installs the logging callbacks before each test, so a test starts with both slots filled. A test
// that needs other callbacks, or none, has to empty the slots first.
class DragMonitorTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    installCallbacks();
  }

  // By default the left button is up when the drag returns, so a plain mouse-down on the target
  // logs "began" and "ended" in one event; passing kLeftButton leaves the drag awaiting its
  // mouse-up.
  Delivery deliver(std::optional<NativeWindow> window, int type, std::uint64_t after = 0) {
    return deliverFakeEvent({.window = window, .type = type, .buttonsAfterDrag = after});
  }
};

TEST_F(DragMonitorTest, EachTransitionOfTheStateTable) {
  for (const Transition& row : kTransitions) {
    SCOPED_TRACE(row.name);
    SetUp();
    const NativeWindow window = targetWithDragging();
    // Must come after targetWithDragging, which switches dragging on and would overwrite the row's
    // value.
    dragEnabled = row.enabled;
    // The state is set directly instead of by a first mouse-down, so the log and the drag count
    // hold just what the row's own event caused.
    dragInProgress = awaitMouseUp = row.before == State::awaiting;

    const Delivery delivery = deliverFakeEvent({.window = window,
                                                .type = row.type,
                                                .modifierFlags = row.control ? kControlModifier : 0,
                                                .buttonsAfterDrag = row.buttonsAfterDrag,
                                                .dragRaises = row.raises});

    EXPECT_EQ(log, row.callbacks);
    EXPECT_EQ(currentState(), row.after);
    EXPECT_EQ(delivery, row.delivery);
    EXPECT_EQ(fakeWindowing().dragsStarted.size(), row.dragsStarted);
  }
}

TEST_F(DragMonitorTest, WithoutTargetWindowEveryEventPassesUntouched) {
  const NativeWindow window = createFakeWindow();
  // With dragging on, the missing target is the one thing left that can hold the drag back.
  dragEnabled = true;
  EXPECT_EQ(deliver(window, kLeftMouseDown, kLeftButton), Delivery::dispatched);
  EXPECT_EQ(deliver(window, kLeftMouseUp), Delivery::dispatched);
  // Here both the event's window and the target are empty. Two empty optionals compare equal, so a
  // bare comparison would take this event for one in the target.
  EXPECT_EQ(deliver(std::nullopt, kLeftMouseDown), Delivery::dispatched);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(currentState(), State::idle);
}

TEST_F(DragMonitorTest, EventsOfOtherWindowsChangeNothing) {
  const NativeWindow target = targetWithDragging();
  const NativeWindow other = createFakeWindow();
  EXPECT_EQ(deliver(other, kLeftMouseDown), Delivery::dispatched);
  EXPECT_EQ(deliver(std::nullopt, kLeftMouseDown), Delivery::dispatched);
  EXPECT_TRUE(log.empty());

  // The left button stays down after the drag, so the monitor now waits for a mouse-up in the
  // target. The two releases below, in another window and in none, must not end that wait.
  ASSERT_EQ(deliver(target, kLeftMouseDown, kLeftButton), Delivery::swallowed);
  EXPECT_EQ(deliver(other, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(deliver(std::nullopt, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(log, (std::vector<std::string>{"began"}));
  EXPECT_EQ(currentState(), State::awaiting);
}

TEST_F(DragMonitorTest, ButtonUpOverAnotherWindowEndsTheDragThroughTheButtonUpEntry) {
  const NativeWindow target = targetWithDragging();
  const NativeWindow other = createFakeWindow();
  deliver(target, kLeftMouseDown, kLeftButton);
  deliver(other, kLeftMouseUp);
  // The mouse-up over the other window left the drag awaiting. This separate report of the
  // button's release is what ends it, whichever window the pointer is over.
  releaseFakeLeftButton();
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
  EXPECT_EQ(currentState(), State::idle);

  // A drag can start again, and a second report of the same release ends nothing.
  releaseFakeLeftButton();
  deliver(target, kLeftMouseDown, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended", "began", "ended"}));
}

TEST_F(DragMonitorTest, ButtonUpEntryDoesNothingWhileNoMouseUpIsAwaited) {
  targetWithDragging();
  releaseFakeLeftButton();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(currentState(), State::idle);
}

// One release can arrive both as an event and through the button-up entry. Whichever comes first
// ends the wait, and the other then finds nothing to end.
TEST_F(DragMonitorTest, ButtonUpEntryAfterTheAwaitedMouseUpAddsNoSecondEnd) {
  const NativeWindow target = targetWithDragging();
  deliver(target, kLeftMouseDown, kLeftButton);
  EXPECT_EQ(deliver(target, kLeftMouseUp), Delivery::dispatched);
  releaseFakeLeftButton();
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(DragMonitorTest, NoDragBeganTwiceWithoutDragEndedBetween) {
  const NativeWindow target = targetWithDragging();
  // A mouse-down that arrives while the drag-began callback runs passes through.
  actions["began"] = [&] {
    EXPECT_EQ(deliver(target, kLeftMouseDown, kLeftButton), Delivery::dispatched);
  };
  // With the left button still down, a round logs one pair: the first mouse-down begins, the
  // second passes through, the mouse-up ends. With 0, both mouse-downs run a whole drag and the
  // round logs two pairs.
  const std::uint64_t afterDrag[] = {kLeftButton, 0, kLeftButton, kLeftButton};
  for (std::uint64_t buttons : afterDrag) {
    deliver(target, kLeftMouseDown, buttons);
    deliver(target, kLeftMouseDown, buttons);
    deliver(target, kLeftMouseUp);
  }
  deliverFakeEvent({.window = target, .type = kLeftMouseDown, .dragRaises = true});
  // The raised drag has already logged its end, so this release adds nothing.
  releaseFakeLeftButton();

  ASSERT_EQ(log.size() % 2, 0u);
  for (size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], i % 2 == 0 ? "began" : "ended");
  // Three rounds of 2 entries, one round of 4 and the raised drag's 2 make 12. The exact count
  // keeps the alternation check above from passing on a short or empty log.
  EXPECT_EQ(log.size(), 12u);
}

TEST_F(DragMonitorTest, RaisingDragLeavesTheMonitorReadyForTheNextDrag) {
  const NativeWindow target = targetWithDragging();
  EXPECT_EQ(deliverFakeEvent({.window = target, .type = kLeftMouseDown, .dragRaises = true}),
            Delivery::dispatched);
  EXPECT_EQ(deliver(target, kLeftMouseDown, 0), Delivery::swallowed);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended", "began", "ended"}));
  EXPECT_EQ(fakeWindowing().dragsStarted.size(), 1u);
}

TEST_F(DragMonitorTest, WindowClosedByTheDragBeganCallbackTakesTheRaisedPath) {
  const NativeWindow target = targetWithDragging();
  // The window vanishes after the handler has accepted the mouse-down but before the native drag
  // starts, so the drag raises. "ended" must still follow, and the event goes on to the host.
  actions["began"] = [&] { destroyFakeWindow(target); };
  EXPECT_EQ(deliver(target, kLeftMouseDown, kLeftButton), Delivery::dispatched);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
  EXPECT_EQ(currentState(), State::idle);
  EXPECT_TRUE(fakeWindowing().dragsStarted.empty());
}

TEST_F(DragMonitorTest, AwaitedMouseUpEndsTheDragOnlyInTheTargetOfThatMoment) {
  const NativeWindow first = targetWithDragging();
  deliver(first, kLeftMouseDown, kLeftButton);
  const NativeWindow second = createFakeWindow();
  // The target changes while a mouse-up is awaited, and dragging is then switched off. The wait is
  // not tied to the window the drag began in: a release there passes without effect, while one in
  // the new target ends the drag.
  call(SetWindow, {handleOf(second)});
  call(SetEnabled, {fake_napi::boolean(false)});

  EXPECT_EQ(deliver(first, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(currentState(), State::awaiting);
  EXPECT_EQ(deliver(second, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(currentState(), State::idle);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
}

TEST_F(DragMonitorTest, ThrowingCallbacksDoNotStopTheDrag) {
  fake_napi::reset();
  // Install leaves filled slots alone, so the callbacks installed by SetUp must be dropped before
  // the throwing ones can take their place.
  dragBeganRef = dragEndedRef = nullptr;
  call(Install, {callback("began", true), callback("ended", true)});
  const NativeWindow target = targetWithDragging();

  EXPECT_EQ(deliver(target, kLeftMouseDown, kLeftButton), Delivery::swallowed);
  EXPECT_EQ(deliver(target, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(deliver(target, kLeftMouseDown, 0), Delivery::swallowed);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended", "began", "ended"}));
  EXPECT_FALSE(fake_napi::state().exceptionPending);
  EXPECT_EQ(fake_napi::state().openScopes, 0);
}

TEST_F(DragMonitorTest, EmptyCallbackSlotsDoNotStopTheDrag) {
  // With no callback to run, the swallowing, the wait for the mouse-up and the return to idle must
  // work as they do with callbacks.
  dragBeganRef = dragEndedRef = nullptr;
  const NativeWindow target = targetWithDragging();
  EXPECT_EQ(deliver(target, kLeftMouseDown, kLeftButton), Delivery::swallowed);
  EXPECT_EQ(deliver(target, kLeftMouseUp), Delivery::dispatched);
  EXPECT_EQ(currentState(), State::idle);
  EXPECT_EQ(fakeWindowing().dragsStarted.size(), 1u);
}

TEST_F(DragMonitorTest, RepeatedInstallLeavesOneMonitor) {
  installCallbacks();
  call(Install, {});
  // Install has run three times by now, counting the one in SetUp. A second monitor would hand
  // each event to the handler twice.
  EXPECT_EQ(fakeWindowing().monitorsAdded, 1);
  EXPECT_EQ(fakeWindowing().monitorMask, kLeftMouseDownMask | kLeftMouseUpMask);

  const NativeWindow target = targetWithDragging();
  deliver(target, kLeftMouseDown, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"began", "ended"}));
}

}  // namespace
}  // namespace drag_addon
