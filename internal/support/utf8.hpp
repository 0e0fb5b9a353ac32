#pragma once

#include <cstddef>
#include <string_view>

namespace support::utf8 {

// One decoded code point. An invalid or cut-off sequence decodes as `kInvalid` of width 1,
// so every byte of malformed input is accounted for on its own.
struct Rune {
  char32_t value;
  std::size_t width;
};

inline constexpr char32_t kInvalid = 0xFFFD;

Rune Decode(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of `r` (which must be a valid scalar value).
void Append(std::string& out, char32_t r);

}  // namespace support::utf8
