// UTF-8 checks shared by the request reader and the title cut.
#pragma once

#include <cstddef>
#include <string_view>

namespace agent {

// Length in bytes of the well-formed UTF-8 sequence at the start of `bytes` (1 to 4), with
// its code point, or a length of 0 when the bytes there are not one (a stray continuation
// byte, a truncated sequence, an overlong form, a surrogate, a value above U+10FFFF).
struct CodePointAt {
  std::size_t length = 0;
  char32_t codePoint = 0;
};
CodePointAt decodeCodePoint(std::string_view bytes);

bool isValidUtf8(std::string_view bytes);

}  // namespace agent
