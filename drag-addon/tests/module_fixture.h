// Shared set-up for the tests of the logic: the fake Node-API, the fake windowing backend and
// the module state, all fresh, with callbacks that write into a log.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bindings.h"
#include "fake_node_api.h"
#include "fake_windowing.h"
#include "module_state.h"

namespace drag_addon {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_napi::reset();
    resetFakeWindowing();
    targetWindow.reset();
    mainEnv = nullptr;
    dragBeganRef = dragEndedRef = nullptr;
    dragBeganEnv = dragEndedEnv = nullptr;
    dragEnabled = dragInProgress = awaitMouseUp = false;
    env = fake_napi::environment(0);
    log.clear();
    actions.clear();
  }

  // A JavaScript function that logs its name, then runs the test's extra action, if any.
  napi_value callback(const std::string& name, bool throws = false) {
    return fake_napi::function(
        [this, name] {
          log.push_back(name);
          if (auto action = actions.find(name); action != actions.end()) action->second();
        },
        throws);
  }

  napi_value call(napi_callback native, std::vector<napi_value> args, napi_env in = nullptr) {
    return native(in != nullptr ? in : env, fake_napi::arguments(std::move(args)));
  }

  // install(began, ended) with logging callbacks, as a host does first.
  void installCallbacks() { call(Install, {callback("began"), callback("ended")}); }

  napi_value handleOf(NativeWindow window) {
    const auto bytes = fakeHandle(window);
    return fake_napi::buffer({bytes.begin(), bytes.end()});
  }

  // A window of the process, named as the target, with dragging enabled.
  NativeWindow targetWithDragging() {
    const NativeWindow window = createFakeWindow();
    call(SetWindow, {handleOf(window)});
    call(SetEnabled, {fake_napi::boolean(true)});
    return window;
  }

  napi_env env = nullptr;
  std::vector<std::string> log;
  std::map<std::string, std::function<void()>> actions;
};

}  // namespace drag_addon
