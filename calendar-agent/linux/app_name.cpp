/*
 * Turns an untrimmed, possibly null value into one short line fit for a question. A single pass
 * decodes one code point at a time, drops direction controls, folds blanks and line breaks into
 * single spaces, and counts grapheme clusters rather than bytes or code points. A byte sequence
 * that fails to decode on the way discards what was gathered and gives the default name.
 */
#include "app_name.h"

#include <string_view>

#include <utf8proc.h>

namespace calendar_linux {
namespace {

// Direction overrides and isolates would let a name turn the rest of the question around.
bool isDirectionControl(utf8proc_int32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

bool isLineOrControl(utf8proc_int32_t c) {
  const auto category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_CC || category == UTF8PROC_CATEGORY_ZL ||
         category == UTF8PROC_CATEGORY_ZP || category == UTF8PROC_CATEGORY_ZS;
}

void append(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t bytes[4];
  const auto length = utf8proc_encode_char(c, bytes);
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

}  // namespace

std::string shownAppName(const char* value) {
  if (value == nullptr) return defaultAppName;
  const std::string_view text(value);
  std::string name;
  std::size_t characters = 0;
  // A blank is held back until something visible follows, so trailing ones neither show nor count:
  // "A", two newlines, "B", space gives "A B", three characters.
  bool blankPending = false;
  utf8proc_int32_t previous = 0;
  utf8proc_int32_t breakState = 0;
  bool havePrevious = false;
  bool cut = false;
  for (std::size_t at = 0; at < text.size();) {
    utf8proc_int32_t c = 0;
    const auto length =
        utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data() + at),
                         static_cast<utf8proc_ssize_t>(text.size() - at), &c);
    if (length <= 0) return defaultAppName;
    at += static_cast<std::size_t>(length);
    // Leaves previous as it is, so a combining mark after a dropped control still joins its base.
    if (isDirectionControl(c)) continue;
    if (isLineOrControl(c)) {
      blankPending = !name.empty();
      havePrevious = false;
      continue;
    }
    if (blankPending) {
      if (characters == maxAppNameCharacters) {
        cut = true;
        break;
      }
      name += ' ';
      ++characters;
      blankPending = false;
    }
    const bool startsCharacter =
        !havePrevious || utf8proc_grapheme_break_stateful(previous, c, &breakState);
    if (!havePrevious) breakState = 0;
    if (startsCharacter) {
      // Tested only where a new character starts, so marks that continue the 64th are still added.
      if (characters == maxAppNameCharacters) {
        cut = true;
        break;
      }
      ++characters;
    }
    append(name, c);
    previous = c;
    havePrevious = true;
  }
  if (name.empty()) return defaultAppName;
  if (cut) name += "\u2026";
  return name;
}

}  // namespace calendar_linux
