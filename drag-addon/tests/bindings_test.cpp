// The module's registration, its three JavaScript functions and callRef, over a stand-in
// Node-API that records every call and can fail any of them.
#include "bindings.h"

#include <gtest/gtest.h>

#include "module_fixture.h"

namespace drag_addon {
namespace {

using fake_napi::boolean;
using fake_napi::callNames;
using Names = std::vector<std::string>;

class BindingsTest : public ModuleTest {};

// The recorded calls are compared as one ordered list, so an added, dropped or reordered call
// fails here. The three functions are created before the first is set on exports, while canDrag is
// created and set as a pair after them.
TEST_F(BindingsTest, RegistrationCreatesThenSetsTheThreeFunctionsInOrderThenCanDrag) {
  napi_value exports = fake_napi::object();
  EXPECT_EQ(registerModule(env, exports), exports);
  EXPECT_EQ(callNames(),
            (Names{"napi_create_function:install", "napi_create_function:setEnabled",
                   "napi_create_function:setWindow", "napi_set_named_property:install=install",
                   "napi_set_named_property:setEnabled=setEnabled",
                   "napi_set_named_property:setWindow=setWindow", "napi_create_function:canDrag",
                   "napi_set_named_property:canDrag=canDrag"}));
}

// Both callbacks are optional: with no arguments install still answers true and stores the
// environment, and both slots stay null.
TEST_F(BindingsTest, InstallWithoutArgumentsRecordsTheEnvironmentOnly) {
  EXPECT_TRUE(fake_napi::isBoolean(call(Install, {}), true));
  EXPECT_EQ(mainEnv, env);
  EXPECT_EQ(dragBeganRef, nullptr);
  EXPECT_EQ(dragEndedRef, nullptr);

  // The earlier empty install does not use up the slots; a later call can still fill them.
  call(Install, {callback("began"), callback("ended")});
  EXPECT_NE(dragBeganRef, nullptr);
  EXPECT_NE(dragEndedRef, nullptr);
}

// Slots fill by position and keep their first callback. The first call puts f in the began slot;
// the second finds that slot taken, drops g and puts h in the ended slot; the third finds both
// taken. Running both therefore logs f, h.
TEST_F(BindingsTest, InstallFillsOnlyEmptySlots) {
  call(Install, {callback("f")});
  call(Install, {callback("g"), callback("h")});
  call(Install, {callback("x"), callback("y"), callback("z")});
  callRef(dragBeganRef);
  callRef(dragEndedRef);
  EXPECT_EQ(log, (Names{"f", "h"}));
}

// A failed napi_create_reference does not fail install, which still answers true. The slot must
// stay null, because a null slot is what lets the next install fill it with h and i.
TEST_F(BindingsTest, InstallRetriesASlotWhoseReferenceWasNotCreated) {
  fake_napi::state().failures["napi_create_reference"] = napi_generic_failure;
  EXPECT_TRUE(fake_napi::isBoolean(call(Install, {callback("f"), callback("g")}), true));
  EXPECT_EQ(dragBeganRef, nullptr);
  fake_napi::state().failures.clear();
  call(Install, {callback("h"), callback("i")});
  callRef(dragBeganRef);
  callRef(dragEndedRef);
  EXPECT_EQ(log, (Names{"h", "i"}));
}

// The two kinds of state behave differently on a second install: the filled slots keep their first
// callbacks, so "began" runs and not "other", but mainEnv is replaced.
TEST_F(BindingsTest, CallbacksRunInTheEnvironmentOfTheLatestInstall) {
  installCallbacks();
  const napi_env later = fake_napi::environment(1);
  call(Install, {callback("other"), callback("other")}, later);
  EXPECT_EQ(mainEnv, later);
  // Dropping the calls made by the installs leaves just those of callRef, so the loop below checks
  // the environment of each call that callRef makes.
  fake_napi::state().calls.clear();
  callRef(dragBeganRef);
  EXPECT_EQ(log, (Names{"began"}));
  for (const auto& made : fake_napi::state().calls) EXPECT_EQ(made.env, later) << made.name;
}

TEST_F(BindingsTest, AnEndedEnvironmentIsForgotten) {
  installCallbacks();
  const NativeWindow target = targetWithDragging();
  // Ending the environment must reset mainEnv; otherwise the next mouse event would call into an
  // environment that no longer exists.
  fake_napi::endEnvironment(env);
  EXPECT_EQ(mainEnv, nullptr);

  // Events after the host's environment is gone call nobody and still drag.
  EXPECT_EQ(deliverFakeEvent({.window = target, .type = kLeftMouseDown}), Delivery::swallowed);
  EXPECT_TRUE(log.empty());

  // A new environment installs callbacks of its own.
  const napi_env next = fake_napi::environment(2);
  // Install fills a slot only when it is null, so the new callbacks can run only if the ended
  // environment's references were forgotten along with mainEnv.
  call(Install, {callback("next began"), callback("next ended")}, next);
  deliverFakeEvent({.window = target, .type = kLeftMouseDown});
  EXPECT_EQ(log, (Names{"next began", "next ended"}));
}

// SetEnabled does no truthiness conversion: the string "true" and the number 1 both switch
// dragging off, as does a call without arguments.
TEST_F(BindingsTest, SetEnabledIsOnOnlyForExactlyOneTrue) {
  struct Case {
    const char* name;
    std::function<std::vector<napi_value>()> args;
    bool enabled;
  };
  const Case cases[] = {
      {"true", [] { return std::vector{boolean(true)}; }, true},
      {"false", [] { return std::vector{boolean(false)}; }, false},
      {"no argument", [] { return std::vector<napi_value>{}; }, false},
      {"true and an extra argument",
       [] {
         // The argument count matters as well as the value: two trues mean off.
         return std::vector{boolean(true), boolean(true)};
       },
       false},
      {"a string", [] { return std::vector{fake_napi::string("true")}; }, false},
      {"a number", [] { return std::vector{fake_napi::number(1)}; }, false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Starting from the opposite value proves that the call wrote the flag, and did not just leave
    // it as it was.
    dragEnabled = !item.enabled;
    // The answer is true in each case, even when dragging ends up off; it is not the new state.
    EXPECT_TRUE(fake_napi::isBoolean(call(SetEnabled, item.args()), true));
    EXPECT_EQ(dragEnabled.load(), item.enabled);
  }
}

TEST_F(BindingsTest, SetWindowAcceptsOnlyAHandleOfOneOfOurWindows) {
  const NativeWindow window = createFakeWindow();
  const NativeWindow gone = createFakeWindow();
  // The handle of this window was good once, so its case tests that the window is looked up at the
  // time of the call.
  destroyFakeWindow(gone);
  const auto bytes = fakeHandle(window);
  std::vector<std::byte> longer(bytes.begin(), bytes.end());
  // The filler is nonzero, so reading any of it as part of the identifier would give a different
  // window. The handle must be taken from the leading bytes alone.
  longer.resize(16, std::byte{0x7f});

  struct Case {
    const char* name;
    std::function<std::vector<napi_value>()> args;
    bool accepted;
  };
  const Case cases[] = {
      {"its handle", [&] { return std::vector{handleOf(window)}; }, true},
      {"a longer buffer holding it", [&] { return std::vector{fake_napi::buffer(longer)}; }, true},
      {"7 bytes of it",
       [&] {
         return std::vector{fake_napi::buffer({bytes.begin(), bytes.begin() + 7})};
       },
       false},
      {"an empty buffer", [] { return std::vector{fake_napi::buffer({})}; }, false},
      {"a buffer without data", [&] { return std::vector{fake_napi::buffer(longer, true)}; },
       false},
      {"a string", [] { return std::vector{fake_napi::string("12345678")}; }, false},
      {"no argument", [] { return std::vector<napi_value>{}; }, false},
      {"two arguments",
       [&] {
         return std::vector{handleOf(window), handleOf(window)};
       },
       false},
      {"a closed window", [&] { return std::vector{handleOf(gone)}; }, false},
      {"bytes that name no window",
       [] { return std::vector{fake_napi::buffer(std::vector<std::byte>(8, std::byte{0xee}))}; },
       false},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // The target starts as the opposite of the expected result: none where the handle is accepted,
    // a window where it is refused. A refused handle must clear the old target and not keep it.
    targetWindow = item.accepted ? std::nullopt : std::optional(window);
    EXPECT_TRUE(fake_napi::isBoolean(call(SetWindow, item.args()), item.accepted));
    EXPECT_EQ(targetWindow, item.accepted ? std::optional(window) : std::nullopt);
  }
}

// A backend whose windows are objects keeps the target alive through holdTargetWindow; it
// must hear of every change, clearing included, or it would keep a window that is no longer
// the target, or let the target go.
TEST_F(BindingsTest, SetWindowHandsEveryNewTargetToTheBackendToHold) {
  const NativeWindow first = createFakeWindow();
  const NativeWindow second = createFakeWindow();
  call(SetWindow, {handleOf(first)});
  call(SetWindow, {handleOf(second)});
  call(SetWindow, {fake_napi::string("not a handle")});
  call(SetWindow, {handleOf(first)});
  call(SetWindow, {});
  // Five calls give five entries. The string and the missing argument are each reported as none,
  // and the first window is reported again when it returns after a clearing.
  EXPECT_EQ(fakeWindowing().heldWindows,
            (std::vector<std::optional<NativeWindow>>{first, second, std::nullopt, first,
                                                      std::nullopt}));
}

TEST_F(BindingsTest, SetWindowGivesNoWindowWhenTheBufferChecksFail) {
  const NativeWindow window = createFakeWindow();
  for (const char* failing : {"napi_is_buffer", "napi_get_buffer_info"}) {
    SCOPED_TRACE(failing);
    // Assigning the whole map replaces the failure of the previous round, so one call fails at a
    // time.
    fake_napi::state().failures = {{failing, napi_generic_failure}};
    // The previous round cleared the target, so it is set again for the clearing to be visible.
    targetWindow = window;
    EXPECT_TRUE(fake_napi::isBoolean(call(SetWindow, {handleOf(window)}), false));
    EXPECT_FALSE(targetWindow.has_value());
  }
}

TEST_F(BindingsTest, OffTheWindowingThreadInstallAndSetWindowAnswerFalseAndChangeNothing) {
  const NativeWindow window = createFakeWindow();
  call(SetWindow, {handleOf(window)});
  const int monitorsBefore = fakeWindowing().monitorsAdded;
  const std::size_t heldBefore = fakeWindowing().heldWindows.size();

  fakeWindowing().offWindowingThread = true;
  EXPECT_TRUE(fake_napi::isBoolean(call(Install, {callback("began"), callback("ended")}), false));
  // Without arguments this call answers false on the right thread too, so the answer alone proves
  // little. The checks below, that the target is still set and that the backend heard of no
  // change, show that the call stopped early.
  EXPECT_TRUE(fake_napi::isBoolean(call(SetWindow, {}), false));
  // SetEnabled is not tied to the windowing thread and still answers true.
  EXPECT_TRUE(fake_napi::isBoolean(call(SetEnabled, {fake_napi::boolean(true)}), true));
  EXPECT_EQ(fakeWindowing().monitorsAdded, monitorsBefore);
  EXPECT_EQ(mainEnv, nullptr);
  EXPECT_EQ(dragBeganRef, nullptr);
  EXPECT_EQ(dragEndedRef, nullptr);
  EXPECT_EQ(targetWindow, window);
  EXPECT_EQ(fakeWindowing().heldWindows.size(), heldBefore);

  // Back on the right thread, the same calls work as ever.
  fakeWindowing().offWindowingThread = false;
  installCallbacks();
  EXPECT_NE(fakeWindowing().monitor, nullptr);
  EXPECT_EQ(mainEnv, env);
  EXPECT_NE(dragBeganRef, nullptr);
  // The same call and the same answer as before, but now the target is cleared.
  EXPECT_TRUE(fake_napi::isBoolean(call(SetWindow, {}), false));
  EXPECT_EQ(targetWindow, std::nullopt);
}

// The two conditions are tested apart: first a null reference with an environment, then a real
// reference without one. The call list is cleared between them, so the first case is judged by the
// empty log and the second by both checks.
TEST_F(BindingsTest, CallRefCallsNothingWithoutEnvironmentOrReference) {
  installCallbacks();
  callRef(nullptr);
  mainEnv = nullptr;
  fake_napi::state().calls.clear();
  callRef(dragBeganRef);
  EXPECT_TRUE(fake_napi::state().calls.empty());
  EXPECT_TRUE(log.empty());
}

// Each row names the step that fails and the exact calls expected. Once a handle scope is open,
// closing it is the last call whatever failed in between; when opening fails, there is nothing to
// close. A missing global object does not stop the callback from being called.
TEST_F(BindingsTest, CallRefStopsAtEachFailedStep) {
  struct Case {
    const char* name;
    std::map<std::string, napi_status> failures;
    // Makes reading the reference succeed but yield no value, which must stop the call just as a
    // failed read does.
    bool nullFunction;
    Names calls;
  };
  const Case cases[] = {
      {"all succeed",
       {},
       false,
       {"napi_open_handle_scope", "napi_get_reference_value", "napi_get_global",
        "napi_call_function", "napi_close_handle_scope"}},
      {"no handle scope",
       {{"napi_open_handle_scope", napi_generic_failure}},
       false,
       {"napi_open_handle_scope"}},
      {"no function",
       {{"napi_get_reference_value", napi_generic_failure}},
       false,
       {"napi_open_handle_scope", "napi_get_reference_value", "napi_close_handle_scope"}},
      {"a reference to nothing",
       {},
       true,
       {"napi_open_handle_scope", "napi_get_reference_value", "napi_close_handle_scope"}},
      {"no global object",
       {{"napi_get_global", napi_generic_failure}},
       false,
       {"napi_open_handle_scope", "napi_get_reference_value", "napi_get_global",
        "napi_call_function", "napi_close_handle_scope"}},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.name);
    // Runs the fixture's setup again for each row, so that installCallbacks finds empty slots and
    // no failures left from the row before.
    SetUp();
    installCallbacks();
    if (item.nullFunction) reinterpret_cast<fake_napi::Reference*>(dragBeganRef)->value = nullptr;
    fake_napi::state().calls.clear();
    fake_napi::state().failures = item.failures;
    callRef(dragBeganRef);
    EXPECT_EQ(callNames(), item.calls);
    EXPECT_EQ(fake_napi::state().openScopes, 0);
  }
}

// A callback that throws leaves its exception pending in the environment, where it would make
// later Node-API calls fail. CallRef must clear it before closing the scope, and the exception
// goes no further.
TEST_F(BindingsTest, CallRefClearsAndDropsAThrownException) {
  call(Install, {callback("thrower", true)});
  fake_napi::state().calls.clear();
  callRef(dragBeganRef);
  EXPECT_EQ(callNames(), (Names{"napi_open_handle_scope", "napi_get_reference_value",
                                "napi_get_global", "napi_call_function",
                                "napi_get_and_clear_last_exception", "napi_close_handle_scope"}));
  EXPECT_FALSE(fake_napi::state().exceptionPending);
  EXPECT_EQ(log, (Names{"thrower"}));
}

}  // namespace
}  // namespace drag_addon
