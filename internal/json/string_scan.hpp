#pragma once

// Where a run of bytes inside a JSON string ends: most strings are long runs of plain ASCII
// that can be copied or skipped whole. One table lookup per byte.

#include <array>

namespace json::scan {

// Bit 1: a quote, a backslash or a control byte, which ends every run; bit 2: a non-ASCII
// byte, whose UTF-8 must be checked.
inline constexpr unsigned char kEndsRun = 1;
inline constexpr unsigned char kNonAscii = 2;
inline constexpr std::array<unsigned char, 256> kStringBytes = [] {
  std::array<unsigned char, 256> kinds{};
  for (int c = 0; c < 0x20; ++c) kinds[c] = kEndsRun;
  kinds['"'] = kEndsRun;
  kinds['\\'] = kEndsRun;
  for (int c = 0x80; c < 0x100; ++c) kinds[c] = kNonAscii;
  return kinds;
}();

inline const char* FindFirstOf(const char* p, const char* end, unsigned char kinds) {
  while (p < end && (kStringBytes[static_cast<unsigned char>(*p)] & kinds) == 0) ++p;
  return p;
}

// What the one-letter escape "\\e" stands for, or 0 when `e` makes none ("\\u" takes four
// hex digits and is handled on its own).
constexpr char Unescaped(char e) {
  switch (e) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return 0;
  }
}

// The first quote, backslash or control byte in [p, end), or `end`.
inline const char* FindStringStop(const char* p, const char* end) {
  return FindFirstOf(p, end, kEndsRun);
}

// As FindStringStop, and also at every non-ASCII byte.
inline const char* FindStringStopOrNonAscii(const char* p, const char* end) {
  return FindFirstOf(p, end, kEndsRun | kNonAscii);
}

}  // namespace json::scan
