/*
 * Writes text in quotes with escapes, and decides whether text needs them at all. Both functions
 * step through the string one decoded character at a time and share Printable, so a character that
 * cannot be shown both forces quotes and is escaped inside them.
 */
#include "internal/support/quote.hpp"

#include "internal/support/fields.hpp"
#include "internal/support/utf8.hpp"

namespace support {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool Printable(char32_t r) {
  if (r < 0x20 || (r >= 0x7F && r <= 0x9F)) return false;
  // Characters that are invisible or have no agreed look, such as zero-width and direction marks,
  // private use and noncharacters. The mask in the last test ignores the plane: 0x1FFFE & 0xFFFE
  // is 0xFFFE, so the final two code points of each plane match.
  if (r == 0xAD || (r >= 0x200B && r <= 0x200F) || (r >= 0x202A && r <= 0x202E) ||
      (r >= 0x2060 && r <= 0x206F) || r == 0xFEFF || (r >= 0xE000 && r <= 0xF8FF) ||
      (r >= 0xFFF9 && r <= 0xFFFB) || (r & 0xFFFE) == 0xFFFE) {
    return false;
  }
  // Of the characters IsUnicodeSpace reports, the plain space alone may appear as it is.
  return r == U' ' || !IsUnicodeSpace(r);
}

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    const utf8::Rune rune = utf8::Decode(s, pos);
    const auto b = static_cast<unsigned char>(s[pos]);
    // The width is tested too, because valid text may spell the kInvalid character itself in
    // several bytes.
    if (rune.width == 1 && rune.value == utf8::kInvalid) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else if (rune.value == U'"' || rune.value == U'\\') {
      out += '\\';
      out += static_cast<char>(rune.value);
    } else if (Printable(rune.value)) {
      out.append(s.substr(pos, rune.width));
    } else {
      switch (rune.value) {
        case U'\a':
          out += "\\a";
          break;
        case U'\b':
          out += "\\b";
          break;
        case U'\f':
          out += "\\f";
          break;
        case U'\n':
          out += "\\n";
          break;
        case U'\r':
          out += "\\r";
          break;
        case U'\t':
          out += "\\t";
          break;
        case U'\v':
          out += "\\v";
          break;
        default:
          if (rune.value < 0x80) {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
          } else {
            out += "\\u";
            // Highest digit first: 0x200B gives 2, 0, 0, b.
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(rune.value >> shift) & 0xF];
          }
      }
    }
    pos += rune.width;
  }
  out += '"';
}

bool NeedsQuoting(std::string_view s) {
  // Unquoted, an empty value would leave nothing to see.
  if (s.empty()) return true;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const utf8::Rune rune = utf8::Decode(s, pos);
    // A backslash is no reason by itself: a\b stays bare, though AppendQuoted would double it.
    if (rune.value == U' ' || rune.value == U'=' || rune.value == U'"') return true;
    if (rune.width == 1 && rune.value == utf8::kInvalid) return true;
    if (!Printable(rune.value)) return true;
    pos += rune.width;
  }
  return false;
}

}  // namespace support
