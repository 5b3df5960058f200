#include "json_tree.h"

#include <string>
#include <utility>
#include <vector>

namespace agent {

namespace {

// Builds the tree through the SAX interface, so that a number's own text is at hand and a
// parse error ends the read instead of throwing.
class TreeBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit TreeBuilder(Json& root) : root_(root) {}

  bool null() override { return add(Json(nullptr)); }
  bool boolean(bool value) override { return add(Json(value)); }
  bool number_integer(number_integer_t value) override { return add(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override {
    if (value <= static_cast<number_unsigned_t>(INT64_MAX)) {
      return add(Json(static_cast<number_integer_t>(value)));
    }
    return add(Json(value));
  }
  bool number_float(number_float_t value, const string_t& text) override {
    if (auto whole = wholeNumberFromNumberText(text)) return add(Json(*whole));
    return add(Json(value));
  }
  bool string(string_t& value) override { return add(Json(std::move(value))); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool key(string_t& value) override {
    key_ = std::move(value);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Places the value in the open container (or as the root) and returns where it now lives.
  Json* place(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool add(Json&& value) {
    place(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  std::string key_;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<Json> parseJsonTree(std::string_view bytes) {
  // The parser takes a NUL byte for the end of the input and would ignore what follows; no
  // JSON text holds one unescaped.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  Json root;
  TreeBuilder builder(root);
  if (!Json::sax_parse(bytes.begin(), bytes.end(), &builder)) return std::nullopt;
  return root;
}

std::optional<std::int64_t> wholeNumberFromNumberText(std::string_view text) {
  // JSON grammar: -? digits (. digits)? ([eE] [+-]? digits)?
  std::size_t at = 0;
  const bool negative = at < text.size() && text[at] == '-';
  if (negative) ++at;
  std::string digits;
  std::int64_t exponent = 0;
  while (at < text.size() && isDigit(text[at])) digits += text[at++];
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && isDigit(text[at])) {
      digits += text[at++];
      --exponent;
    }
  }
  if (digits.empty()) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negativeExponent = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
      negativeExponent = text[at++] == '-';
    std::int64_t written = 0;
    bool anyDigit = false;
    while (at < text.size() && isDigit(text[at])) {
      anyDigit = true;
      // Saturates: beyond a million the value is out of range or a fraction either way.
      if (written < 1'000'000) written = written * 10 + (text[at] - '0');
      ++at;
    }
    if (!anyDigit) return std::nullopt;
    exponent += negativeExponent ? -written : written;
  }
  if (at != text.size()) return std::nullopt;

  const auto firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) return 0;
  digits.erase(0, firstNonZero);
  while (digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) return std::nullopt;
  if (static_cast<std::int64_t>(digits.size()) + exponent > 19) return std::nullopt;
  digits.append(static_cast<std::size_t>(exponent), '0');

  const std::string_view limit = negative ? "9223372036854775808" : "9223372036854775807";
  if (digits.size() == limit.size() && digits > limit) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : digits) magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
  if (!negative) return static_cast<std::int64_t>(magnitude);
  return static_cast<std::int64_t>(0 - magnitude);
}

std::optional<std::int64_t> wholeNumber(const Json& node) {
  if (node.type() != Json::value_t::number_integer) return std::nullopt;
  return node.get<std::int64_t>();
}

}  // namespace agent
