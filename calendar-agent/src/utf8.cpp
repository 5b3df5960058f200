/*
 * Decodes one UTF-8 sequence by its lead byte, and checks a whole string by decoding sequence
 * after sequence.
 */
#include "utf8.h"

namespace agent {

CodePointAt decodeCodePoint(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead};

  std::size_t length = 0;
  char32_t codePoint = 0;
  char32_t smallest = 0;
  // C0 and C1 could only start overlong forms, and F5 and above only values past U+10FFFF, so no
  // branch takes them.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
    smallest = 0x10000;
  } else {
    return {};
  }
  if (bytes.size() < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    // For E2 82 AC the value goes 0x2, 0x82, 0x20AC.
    codePoint = (codePoint << 6) | (byte(i) & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 gives 0, and F4 90 80 80 gives 0x110000.
  if (codePoint < smallest || codePoint > 0x10FFFF) return {};
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return {};
  return {length, codePoint};
}

bool isValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto next = decodeCodePoint(bytes);
    // Without this exit a length of 0 would remove nothing and the loop would never end.
    if (next.length == 0) return false;
    bytes.remove_prefix(next.length);
  }
  return true;
}

}  // namespace agent
