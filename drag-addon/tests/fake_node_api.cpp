/*
 * Backs the Node-API functions with one shared state, so that native code can run without a
 * JavaScript engine. Values go into a pool and their addresses serve as the opaque handles, which
 * the C functions cast back when they are passed in. Those functions first go through enter(),
 * which records the call and picks the status, and nearly all give up there if a test asked for a
 * failure. A test calls reset(), builds arguments, invokes native code and then inspects the
 * state.
 */
#include "fake_node_api.h"

#include <algorithm>
#include <cstring>

namespace fake_napi {
namespace {

// The handle is the address of a pooled Value, so it must come from add() since the last reset;
// null is not checked here.
Value& of(napi_value value) { return *reinterpret_cast<Value*>(value); }

napi_value add(Value value) {
  // The pool is a deque because push_back leaves existing elements where they are; in a vector,
  // growth would move them and break handles already given out.
  state().values.push_back(std::move(value));
  return reinterpret_cast<napi_value>(&state().values.back());
}

// Records the call and answers the status a test asked for, napi_ok by default.
napi_status enter(const std::string& name, napi_env env, const std::string& detail = "") {
  // The call is recorded before the failure look-up, so failed calls are listed too. The detail
  // appears only in the record: a call logged as "napi_create_function:install" is still made to
  // fail under the key "napi_create_function".
  state().calls.push_back({detail.empty() ? name : name + ":" + detail, env});
  auto failure = state().failures.find(name);
  return failure == state().failures.end() ? napi_ok : failure->second;
}

}  // namespace

State& state() {
  static State instance;
  return instance;
}

// Destroys the pooled values, references and argument lists, so handles obtained earlier must not
// be used afterwards.
void reset() { state() = State{}; }

napi_env environment(int index) {
  // Only the addresses matter: distinct, non-null and unaffected by reset(). The index must be 0
  // to 7.
  static char environments[8];
  return reinterpret_cast<napi_env>(&environments[index]);
}

Value ofKind(Value::Kind kind) {
  Value value;
  value.kind = kind;
  return value;
}

napi_value undefinedValue() { return add(ofKind(Value::Kind::undefined)); }

napi_value boolean(bool flag) {
  Value value = ofKind(Value::Kind::boolean);
  value.boolean = flag;
  return add(std::move(value));
}

napi_value number(double number) {
  Value value = ofKind(Value::Kind::number);
  value.number = number;
  return add(std::move(value));
}

napi_value string(const std::string& text) {
  Value value = ofKind(Value::Kind::string);
  value.text = text;
  return add(std::move(value));
}

napi_value function(std::function<void()> body, bool throws) {
  Value value = ofKind(Value::Kind::function);
  value.body = std::move(body);
  value.throws = throws;
  return add(std::move(value));
}

napi_value buffer(std::vector<std::byte> bytes, bool nullData) {
  Value value = ofKind(Value::Kind::buffer);
  value.bytes = std::move(bytes);
  value.nullData = nullData;
  return add(std::move(value));
}

napi_value object() { return add(ofKind(Value::Kind::object)); }

napi_callback_info arguments(std::vector<napi_value> values) {
  // Kept in the state because the returned handle points at the stored list, which has to outlive
  // this call.
  state().argumentLists.push_back(std::move(values));
  return reinterpret_cast<napi_callback_info>(&state().argumentLists.back());
}

bool isBoolean(napi_value value, bool expected) {
  return value != nullptr && of(value).kind == Value::Kind::boolean &&
         of(value).boolean == expected;
}

void endEnvironment(napi_env env) {
  // Iterates over a copy, since a hook may itself change the registered list. Hooks run in the
  // order they were added.
  auto hooks = state().cleanupHooks;
  for (auto& [owner, hook] : hooks) {
    if (owner == env) hook.first(hook.second);
  }
  // Runs after the hooks, so one that was added for this environment meanwhile is dropped without
  // being run.
  std::erase_if(state().cleanupHooks, [env](const auto& entry) { return entry.first == env; });
}

std::vector<std::string> callNames() {
  std::vector<std::string> names;
  for (const Call& call : state().calls) names.push_back(call.name);
  return names;
}

}  // namespace fake_napi

using fake_napi::enter;
using fake_napi::of;
using fake_napi::state;
using fake_napi::Value;

extern "C" {

napi_status napi_get_cb_info(napi_env env, napi_callback_info info, size_t* argc, napi_value* argv,
                             napi_value* thisArg, void** data) {
  napi_status status = enter("napi_get_cb_info", env);
  if (status != napi_ok) return status;
  const auto& values = *reinterpret_cast<std::vector<napi_value>*>(info);
  // On entry argc is the room in argv, on return the number of arguments passed. With room for 2
  // and 1 argument, argv[1] becomes undefined and argc 1; with 3 arguments, two are written and
  // argc is 3.
  const size_t capacity = argc != nullptr ? *argc : 0;
  for (size_t i = 0; i < capacity; ++i) {
    argv[i] = i < values.size() ? values[i] : fake_napi::undefinedValue();
  }
  if (argc != nullptr) *argc = values.size();
  if (thisArg != nullptr) *thisArg = fake_napi::undefinedValue();
  if (data != nullptr) *data = nullptr;
  return napi_ok;
}

napi_status napi_get_boolean(napi_env env, bool value, napi_value* result) {
  napi_status status = enter("napi_get_boolean", env);
  if (status == napi_ok) *result = fake_napi::boolean(value);
  return status;
}

napi_status napi_get_value_bool(napi_env env, napi_value value, bool* result) {
  napi_status status = enter("napi_get_value_bool", env);
  if (status != napi_ok) return status;
  // No coercion: another kind is an error and leaves the result unwritten.
  if (of(value).kind != Value::Kind::boolean) return napi_boolean_expected;
  *result = of(value).boolean;
  return napi_ok;
}

napi_status napi_is_buffer(napi_env env, napi_value value, bool* result) {
  napi_status status = enter("napi_is_buffer", env);
  if (status == napi_ok) *result = of(value).kind == Value::Kind::buffer;
  return status;
}

napi_status napi_get_buffer_info(napi_env env, napi_value value, void** data, size_t* length) {
  napi_status status = enter("napi_get_buffer_info", env);
  if (status != napi_ok) return status;
  // A buffer marked nullData reports a null pointer with its real length, so three bytes give null
  // and 3; an empty one gives null and 0. Otherwise the pointer leads into the pooled value
  // itself, not to a copy.
  Value& buffer = of(value);
  if (buffer.kind != Value::Kind::buffer) return napi_invalid_arg;
  *data = buffer.nullData || buffer.bytes.empty() ? nullptr : buffer.bytes.data();
  *length = buffer.bytes.size();
  return napi_ok;
}

napi_status napi_create_reference(napi_env env, napi_value value, uint32_t count,
                                  napi_ref* result) {
  napi_status status = enter("napi_create_reference", env);
  if (status != napi_ok) return status;
  // Only an initial count of 1, a strong reference, is accepted.
  if (count != 1) return napi_invalid_arg;
  state().references.push_back({env, value});
  *result = reinterpret_cast<napi_ref>(&state().references.back());
  return napi_ok;
}

napi_status napi_get_reference_value(napi_env env, napi_ref ref, napi_value* result) {
  napi_status status = enter("napi_get_reference_value", env);
  if (status == napi_ok) *result = reinterpret_cast<fake_napi::Reference*>(ref)->value;
  return status;
}

napi_status napi_open_handle_scope(napi_env env, napi_handle_scope* result) {
  napi_status status = enter("napi_open_handle_scope", env);
  if (status != napi_ok) return status;
  // The counter shows whether scopes are balanced: it is back at 0 when each successful open had
  // its close. The scope handle is merely a non-null token, which closing ignores.
  ++state().openScopes;
  *result = reinterpret_cast<napi_handle_scope>(&state());
  return napi_ok;
}

napi_status napi_close_handle_scope(napi_env env, napi_handle_scope) {
  napi_status status = enter("napi_close_handle_scope", env);
  if (status == napi_ok) --state().openScopes;
  return status;
}

napi_status napi_get_global(napi_env env, napi_value* result) {
  napi_status status = enter("napi_get_global", env);
  if (status == napi_ok) *result = fake_napi::object();
  return status;
}

napi_status napi_call_function(napi_env env, napi_value, napi_value func, size_t argc,
                               const napi_value*, napi_value* result) {
  napi_status status = enter("napi_call_function", env);
  if (status != napi_ok) return status;
  Value& callee = of(func);
  if (callee.kind != Value::Kind::function) return napi_function_expected;
  // Callbacks are expected to take no arguments; the receiver is ignored.
  if (argc != 0) return napi_invalid_arg;
  // The body runs before any throw, so its effects remain even when the call reports an exception.
  // It may create values meanwhile: callee stays valid as the pool grows.
  if (callee.body) callee.body();
  if (callee.throws) {
    state().exceptionPending = true;
    return napi_pending_exception;
  }
  if (result != nullptr) *result = fake_napi::undefinedValue();
  return napi_ok;
}

napi_status napi_get_and_clear_last_exception(napi_env env, napi_value* result) {
  napi_status status = enter("napi_get_and_clear_last_exception", env);
  // Cleared even when a test makes this function fail, and the result is written as well.
  state().exceptionPending = false;
  *result = fake_napi::undefinedValue();
  return status;
}

napi_status napi_create_function(napi_env env, const char* name, size_t length,
                                 napi_callback callback, void* data, napi_value* result) {
  // A name given with an explicit length is not read, only marked as such in the record.
  const std::string text = length == NAPI_AUTO_LENGTH ? std::string(name) : "(sized name)";
  napi_status status = enter("napi_create_function", env, text);
  if (status != napi_ok) return status;
  if (data != nullptr) return napi_invalid_arg;
  *result = fake_napi::function({});
  // The callback is stored for direct use; napi_call_function runs body, which is empty here.
  of(*result).native = callback;
  of(*result).text = text;
  return napi_ok;
}

napi_status napi_set_named_property(napi_env env, napi_value, const char* name, napi_value value) {
  // Nothing is stored on the object; the record is the only trace. A function named "install" set
  // under that name is logged as "napi_set_named_property:install=install".
  return enter("napi_set_named_property", env, std::string(name) + "=" + of(value).text);
}

napi_status napi_create_object(napi_env env, napi_value* result) {
  napi_status status = enter("napi_create_object", env);
  if (status == napi_ok) *result = fake_napi::object();
  return status;
}

napi_status napi_get_null(napi_env env, napi_value* result) {
  napi_status status = enter("napi_get_null", env);
  // There is no null kind, so null is represented by an undefined value.
  if (status == napi_ok) *result = fake_napi::undefinedValue();
  return status;
}

napi_status napi_create_string_utf8(napi_env env, const char* text, size_t length,
                                    napi_value* result) {
  napi_status status = enter("napi_create_string_utf8", env);
  if (status == napi_ok)
    *result = fake_napi::string(length == NAPI_AUTO_LENGTH ? std::string(text)
                                                           : std::string(text, length));
  return status;
}

napi_status napi_add_env_cleanup_hook(node_api_basic_env env, napi_cleanup_hook hook, void* arg) {
  // Depending on the Node-API configuration the basic environment type points to const, while
  // records and hooks hold a plain napi_env.
  auto napiEnv = const_cast<napi_env>(env);
  napi_status status = enter("napi_add_env_cleanup_hook", napiEnv);
  if (status == napi_ok) state().cleanupHooks.push_back({napiEnv, {hook, arg}});
  return status;
}

}  // extern "C"
