#pragma once

#include <cstdint>
#include <string_view>

namespace json {

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Both take a literal of valid JSON number syntax.

// The nearest float; a value too small for a float gives zero of its sign. False, with `out`
// untouched, when the value is beyond the largest float.
bool ToFloat32(std::string_view literal, float& out);

// False, with `out` untouched, for a literal with a fraction or an exponent, or outside the
// int64 range.
bool ToInt64(std::string_view literal, std::int64_t& out);

}  // namespace json
