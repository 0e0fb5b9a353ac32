/*
 * Splits text by decoding one code point at a time; `start` marks the open field, or is npos
 * between fields.
 */
#include "internal/support/fields.hpp"

#include "internal/support/utf8.hpp"

namespace support {

bool IsUnicodeSpace(char32_t r) {
  switch (r) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // U+200B, the zero width space, lies just past this range and stays part of a field.
      return r >= 0x2000 && r <= 0x200A;
  }
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> fields;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const utf8::Rune rune = utf8::Decode(s, pos);
    const bool space = IsUnicodeSpace(rune.value);
    if (space && start != std::string_view::npos) {
      fields.emplace_back(s.substr(start, pos - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = pos;
    }
    pos += rune.width;
  }
  // No space closes a field that runs to the end: in "a b", "a" is added in the loop and "b" here.
  if (start != std::string_view::npos) fields.emplace_back(s.substr(start));
  return fields;
}

}  // namespace support
