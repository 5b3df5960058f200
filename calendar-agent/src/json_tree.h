// Parsing document bytes into a JSON tree without exceptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace agent {

// Parsed documents are looked up by key, never written back, so a map-based object serves:
// the ordered object's linear search would make a document with many keys quadratic.
using Json = nlohmann::json;

// The tree of one JSON document, or nothing when the bytes are not exactly one JSON value
// (syntax errors, invalid UTF-8 in a string, a number beyond the floating-point range).
// A number whose text denotes a whole value within the signed 64-bit range (14, 14.0, 1.4e1,
// -0.0) is stored as a signed integer, so that the text decides and not its rounded double.
// Of repeated keys in an object the last one counts.
std::optional<Json> parseJsonTree(std::string_view bytes);

// The exact whole value that a JSON number's text denotes, when it is within the signed
// 64-bit range; nothing for a fraction or a value out of range.
std::optional<std::int64_t> wholeNumberFromNumberText(std::string_view text);

// A node that is a signed 64-bit whole number, as parseJsonTree stores one.
std::optional<std::int64_t> wholeNumber(const Json& node);

}  // namespace agent
