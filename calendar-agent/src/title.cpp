/*
 * Walks the title one code point at a time and cuts only where a new cluster begins, so marks that
 * extend the last kept character stay with it.
 */
#include "title.h"

#include <utf8proc.h>

#include "utf8.h"

namespace agent {

std::string cutTitle(std::string_view title, std::size_t limit) {
  std::size_t clusters = 0;
  std::size_t at = 0;
  bool havePrevious = false;
  utf8proc_int32_t previous = 0;
  utf8proc_int32_t breakState = 0;
  while (at < title.size()) {
    const auto next = decodeCodePoint(title.substr(at));
    const bool wellFormed = next.length != 0;
    const auto codePoint = static_cast<utf8proc_int32_t>(next.codePoint);
    bool startsCluster = true;
    if (wellFormed && havePrevious) {
      startsCluster = utf8proc_grapheme_break_stateful(previous, codePoint, &breakState);
    }
    if (startsCluster) {
      // Tested before counting: with limit 1, the title "e", U+0301, "x" is cut at byte 3, where
      // "x" would start a second cluster.
      if (clusters == limit) return std::string(title.substr(0, at));
      ++clusters;
    }
    if (wellFormed) {
      if (!havePrevious) breakState = 0;
      previous = codePoint;
      havePrevious = true;
    } else {
      // Whatever follows a malformed byte starts a new cluster.
      havePrevious = false;
    }
    at += wellFormed ? next.length : 1;
  }
  return std::string(title);
}

}  // namespace agent
