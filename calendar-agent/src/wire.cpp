/*
 * Turns JSON documents into requests and responses and back, with a tree as the step in between.
 * Reading checks the type of a member before taking its value and gives up the whole document on a
 * mismatch, while members it does not look up are ignored. The small converters share one shape, a
 * node in and an optional value out, so optionalMember can apply them to any field that may be
 * missing. Writing fills a tree that keeps insertion order, so the order of the assignments
 * decides the order of the keys.
 */
#include "wire.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "json_tree.h"

namespace agent {

namespace {

// Written documents keep their keys in the order given.
using OrderedJson = nlohmann::ordered_json;

// An optional member of an object. Absent or null: a present, empty inner value. Present with
// a value of the wrong type: nothing at all, which fails the whole read.
template <typename T, typename Convert>
std::optional<std::optional<T>> optionalMember(const Json& object, const char* key,
                                               Convert convert) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return std::optional<T>();
  std::optional<T> value = convert(*found);
  if (!value) return std::nullopt;
  // The converted value gets wrapped in the outer optional, which tells a successful read from a
  // failed one.
  return value;
}

std::optional<std::string> asString(const Json& node) {
  if (!node.is_string()) return std::nullopt;
  return node.get<std::string>();
}

// Integers pass as well: 5 and 5.0 both give 5.0.
std::optional<double> asNumber(const Json& node) {
  if (!node.is_number()) return std::nullopt;
  return node.get<double>();
}

// One element that does not convert fails the whole list instead of being skipped. An empty array
// gives an empty list, which stays distinct from an absent member.
std::optional<std::vector<std::int64_t>> asWholeNumbers(const Json& node) {
  if (!node.is_array()) return std::nullopt;
  std::vector<std::int64_t> numbers;
  numbers.reserve(node.size());
  for (const Json& element : node) {
    const auto number = wholeNumber(element);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

// Unlike the members read through optionalMember, all four are required here, and a null counts as
// a wrong type. The numbers 0 and 1 are not accepted for isAllDay.
std::optional<CalendarEventPayload> asPayload(const Json& node) {
  if (!node.is_object()) return std::nullopt;
  const auto member = [&node](const char* key) -> const Json* {
    const auto found = node.find(key);
    return found == node.end() ? nullptr : &*found;
  };
  const Json* id = member("id");
  const Json* title = member("title");
  const Json* startMs = member("startMs");
  const Json* isAllDay = member("isAllDay");
  if (!id || !title || !startMs || !isAllDay) return std::nullopt;
  if (!id->is_string() || !title->is_string() || !startMs->is_number() || !isAllDay->is_boolean()) {
    return std::nullopt;
  }
  return CalendarEventPayload(id->get<std::string>(), title->get<std::string>(),
                              startMs->get<double>(), isAllDay->get<bool>());
}

std::optional<std::vector<CalendarEventPayload>> asPayloads(const Json& node) {
  if (!node.is_array()) return std::nullopt;
  std::vector<CalendarEventPayload> payloads;
  payloads.reserve(node.size());
  for (const Json& element : node) {
    auto payload = asPayload(element);
    if (!payload) return std::nullopt;
    payloads.push_back(std::move(*payload));
  }
  return payloads;
}

std::optional<OrderedJson> payloadTree(const CalendarEventPayload& payload) {
  // The library would write a NaN or an infinity as null, which asPayload refuses to read back, so
  // such a payload gets no tree.
  if (!std::isfinite(payload.startMs())) return std::nullopt;
  OrderedJson tree = OrderedJson::object();
  tree["id"] = payload.id();
  tree["title"] = payload.title();
  tree["startMs"] = payload.startMs();
  tree["isAllDay"] = payload.isAllDay();
  return tree;
}

std::string compactText(const OrderedJson& tree) {
  // An indent of -1 keeps the document on one line, and the false leaves non-ASCII characters
  // unescaped. With the library's default handler, dump would throw on invalid UTF-8.
  return tree.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

std::optional<HelperRequest> decodeHelperRequest(std::string_view bytes) {
  const auto tree = parseJsonTree(bytes);
  if (!tree || !tree->is_object()) return std::nullopt;

  const auto actionNode = tree->find("action");
  if (actionNode == tree->end() || !actionNode->is_string()) return std::nullopt;
  // get_ref throws on a node that is not a string, so the type check has to come first.
  const auto action = helperActionFromRawValue(actionNode->get_ref<const std::string&>());
  if (!action) return std::nullopt;

  const auto daysAhead = optionalMember<std::int64_t>(*tree, "daysAhead", wholeNumber);
  const auto title = optionalMember<std::string>(*tree, "title", asString);
  const auto startDateMs = optionalMember<double>(*tree, "startDateMs", asNumber);
  const auto recurrence = optionalMember<std::string>(*tree, "recurrence", asString);
  const auto weeklyDays =
      optionalMember<std::vector<std::int64_t>>(*tree, "weeklyDays", asWholeNumbers);
  // Only the outer optionals are tested: {"action":"import"} passes with five empty inner values,
  // whereas adding "title":7 fails the request.
  if (!daysAhead || !title || !startDateMs || !recurrence || !weeklyDays) return std::nullopt;

  // Each dereference removes the outer optional and passes on the inner one, so from here on an
  // absent member and a null one look the same.
  return HelperRequest(*action, *daysAhead, *title, *startDateMs, *recurrence, *weeklyDays);
}

std::optional<HelperResponse> decodeHelperResponse(std::string_view bytes) {
  const auto tree = parseJsonTree(bytes);
  if (!tree || !tree->is_object()) return std::nullopt;

  const auto okNode = tree->find("ok");
  if (okNode == tree->end() || !okNode->is_boolean()) return std::nullopt;
  const auto events =
      optionalMember<std::vector<CalendarEventPayload>>(*tree, "events", asPayloads);
  const auto error = optionalMember<std::string>(*tree, "error", asString);
  if (!events || !error) return std::nullopt;

  return HelperResponse(okNode->get<bool>(), *events, *error);
}

std::optional<std::string> encode(const HelperResponse& response) {
  OrderedJson tree = OrderedJson::object();
  tree["ok"] = response.ok();
  // An empty list is written as "events":[], while no list leaves the key out;
  // decodeHelperResponse keeps the two apart as well.
  if (response.events()) {
    OrderedJson events = OrderedJson::array();
    for (const auto& payload : *response.events()) {
      auto element = payloadTree(payload);
      // One payload with a non-finite time costs the whole response, not just that event.
      if (!element) return std::nullopt;
      events.push_back(std::move(*element));
    }
    tree["events"] = std::move(events);
  }
  if (response.error()) tree["error"] = *response.error();
  return compactText(tree);
}

std::optional<std::string> encode(const HelperRequest& request) {
  OrderedJson tree = OrderedJson::object();
  tree["action"] = std::string(rawValue(request.action()));
  if (request.daysAhead()) tree["daysAhead"] = *request.daysAhead();
  if (request.title()) tree["title"] = *request.title();
  if (request.startDateMs()) {
    // This is the only floating-point field of a request, so no other field can make the function
    // return nothing.
    if (!std::isfinite(*request.startDateMs())) return std::nullopt;
    tree["startDateMs"] = *request.startDateMs();
  }
  if (request.recurrence()) tree["recurrence"] = *request.recurrence();
  if (request.weeklyDays()) tree["weeklyDays"] = *request.weeklyDays();
  return compactText(tree);
}

// Shares payloadTree with the response, so a payload on its own has the same form as an element of
// "events".
std::optional<std::string> encode(const CalendarEventPayload& payload) {
  const auto tree = payloadTree(payload);
  if (!tree) return std::nullopt;
  return compactText(*tree);
}

// "ok" stays true even when storeError or askError is set: those are findings of the status
// request, not its failure. No field is a floating-point number, so this overload has no path that
// returns nothing.
std::optional<std::string> encode(const StatusAnswer& answer) {
  OrderedJson tree = OrderedJson::object();
  tree["ok"] = true;
  tree["store"] = answer.store;
  tree["access"] = answer.access;
  if (answer.storeError) tree["storeError"] = *answer.storeError;
  if (answer.askError) tree["askError"] = *answer.askError;
  if (answer.accessFile) tree["accessFile"] = *answer.accessFile;
  return compactText(tree);
}

}  // namespace agent
