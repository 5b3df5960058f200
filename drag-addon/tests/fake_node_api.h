// A stand-in for the Node-API functions the module calls, so the bindings and the monitor run
// in a plain test program: values live in a pool, functions are C++ closures, and each call is
// recorded. A test can make any named function fail with a status of its choice.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake_napi {

struct Value {
  enum class Kind { undefined, boolean, number, string, object, function, buffer };
  Kind kind = Kind::undefined;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<std::byte> bytes;
  bool nullData = false;
  napi_callback native = nullptr;
  std::function<void()> body;
  bool throws = false;
};

struct Reference {
  napi_env env;
  napi_value value;
};

struct Call {
  std::string name;  // the Node-API function, with a ":detail" where one helps
  napi_env env;
};

struct State {
  std::deque<Value> values;
  std::deque<Reference> references;
  std::deque<std::vector<napi_value>> argumentLists;
  std::vector<Call> calls;
  std::map<std::string, napi_status> failures;
  std::vector<std::pair<napi_env, std::pair<napi_cleanup_hook, void*>>> cleanupHooks;
  int openScopes = 0;
  bool exceptionPending = false;
};

State& state();
void reset();

// Distinct environments, as a host with workers has.
napi_env environment(int index);

napi_value undefinedValue();
napi_value boolean(bool value);
napi_value number(double value);
napi_value string(const std::string& text);
napi_value function(std::function<void()> body, bool throws = false);
napi_value buffer(std::vector<std::byte> bytes, bool nullData = false);
napi_value object();

// The call information of a JavaScript call with these arguments.
napi_callback_info arguments(std::vector<napi_value> values);

// Whether a result is the JavaScript boolean given.
bool isBoolean(napi_value value, bool expected);

// Runs the cleanup hooks registered for an environment, as its teardown does.
void endEnvironment(napi_env env);

// The names of the recorded calls, in order.
std::vector<std::string> callNames();

}  // namespace fake_napi
