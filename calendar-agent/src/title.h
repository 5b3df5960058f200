// Cutting a title to its first user-perceived characters (extended grapheme clusters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace agent {

inline constexpr std::size_t maxTitleCharacters = 80;

// The longest prefix of `title` that holds at most `limit` whole extended grapheme clusters;
// a shorter title comes back whole and a cluster is never split. Bytes that are not
// well-formed UTF-8 are kept as they are, each such byte counting as one character of its
// own, so the result is always a prefix of the input.
std::string cutTitle(std::string_view title, std::size_t limit = maxTitleCharacters);

}  // namespace agent
