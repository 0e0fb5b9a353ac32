#include "internal/support/visible.hpp"

#include "internal/support/utf8.hpp"

namespace support {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHex2(std::string& out, unsigned v) {
  out += kHex[(v >> 4) & 0xF];
  out += kHex[v & 0xF];
}

// The bidirectional embeddings, overrides and isolates, which reorder the text around them,
// and the line and paragraph separators, which some terminals take as line breaks.
bool ReordersOrBreaks(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string Visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      AppendHex2(out, b);
      ++pos;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++pos;
      continue;
    }
    const utf8::Rune rune = utf8::Decode(text, pos);
    if (rune.width == 2 && rune.value >= 0x80 && rune.value <= 0x9F) {
      out += "\\u00";
      AppendHex2(out, rune.value);
    } else if (rune.width == 3 && ReordersOrBreaks(rune.value)) {
      out += "\\u";
      AppendHex2(out, rune.value >> 8);
      AppendHex2(out, rune.value & 0xFF);
    } else {
      out.append(text.substr(pos, rune.width));
    }
    pos += rune.width;
  }
  return out;
}

}  // namespace support
