/*
 * Appends JSON text for strings, byte runs, integers and floats to a string the caller owns,
 * leaving what it already holds. AppendString alternates between copying a run that needs no
 * change and handling the one character that stopped it, whose width says where the next run
 * starts.
 */
#include "internal/json/writer.hpp"

#include <charconv>
#include <cstdint>

#include "internal/json/base64.hpp"
#include "internal/support/float_text.hpp"
#include "internal/support/utf8.hpp"

namespace json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Non-ASCII bytes stop the run as well, because their UTF-8 must be checked, though most valid
// characters are then copied unchanged.
bool NeedsEscape(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c >= 0x80;
}

const char* FindEscape(const char* p, const char* end) {
  while (p < end && !NeedsEscape(static_cast<unsigned char>(*p))) ++p;
  return p;
}

void AppendUnicodeEscape(std::string& out, char32_t c) {
  const char escape[] = {
      '\\', 'u', kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15], kHex[c & 15]};
  out.append(escape, sizeof escape);
}

// Writes the escape for the byte at `text[pos]` and returns how many bytes it stood for.
std::size_t AppendEscaped(std::string& out, std::string_view text, std::size_t pos) {
  const auto c = static_cast<unsigned char>(text[pos]);
  switch (c) {
    case '"':
      out += "\\\"";
      return 1;
    case '\\':
      out += "\\\\";
      return 1;
    case '\b':
      out += "\\b";
      return 1;
    case '\f':
      out += "\\f";
      return 1;
    case '\n':
      out += "\\n";
      return 1;
    case '\r':
      out += "\\r";
      return 1;
    case '\t':
      out += "\\t";
      return 1;
    default:
      break;
  }
  if (c < 0x80) {
    AppendUnicodeEscape(out, c);
    return 1;
  }
  const support::utf8::Rune rune = support::utf8::Decode(text, pos);
  // ASCII has returned above, so width 1 means an invalid byte. A valid U+FFFD is three bytes wide
  // and is copied.
  if (rune.width == 1) {
    out += "\\ufffd";
  } else if (rune.value == 0x2028 || rune.value == 0x2029) {
    AppendUnicodeEscape(out, rune.value);
  } else {
    out.append(text, pos, rune.width);
  }
  return rune.width;
}

}  // namespace

// `text` must not view `out`, whose buffer may move as it grows.
void AppendString(std::string& out, std::string_view text) {
  out += '"';
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  while (true) {
    const char* stop = FindEscape(p, end);
    out.append(p, static_cast<std::size_t>(stop - p));
    if (stop == end) break;
    p = stop + AppendEscaped(out, text, static_cast<std::size_t>(stop - begin));
  }
  out += '"';
}

void AppendBytes(std::string& out, std::string_view bytes) {
  out += '"';
  AppendBase64(out, bytes);
  out += '"';
}

void AppendInt(std::string& out, std::int64_t v) {
  // The longest value, the minimum, takes 20 characters, so the conversion cannot run out of room.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

bool AppendFloat32(std::string& out, float v) {
  return support::AppendFloat32Json(out, v);
}

}  // namespace json
