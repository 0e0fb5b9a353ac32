#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace json {

// The float for mantissa / 10^scale, a decimal of `digits` digits, when both the mantissa
// and the power of ten are exact floats, so that one IEEE division rounds correctly. False
// when the decimal is not of that kind; most coordinates are.
inline bool ShortDecimalToFloat32(std::uint64_t mantissa, std::size_t digits, std::size_t scale,
                                  bool negative, float& out) {
  static constexpr float kExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  constexpr std::uint64_t kMaxExactMantissa = std::uint64_t{1} << 24;
  // Twenty digits could have wrapped the mantissa around.
  if (digits > 19 || mantissa > kMaxExactMantissa || scale > 10) return false;
  float value = static_cast<float>(mantissa);
  if (scale != 0) value /= kExactPowersOfTen[scale];
  out = negative ? -value : value;
  return true;
}

// Both take a literal of valid JSON number syntax.

// The nearest float; a value too small for a float gives zero of its sign. False, with `out`
// untouched, when the value is beyond the largest float.
bool ToFloat32(std::string_view literal, float& out);

// False, with `out` untouched, for a literal with a fraction or an exponent, or outside the
// int64 range.
bool ToInt64(std::string_view literal, std::int64_t& out);

}  // namespace json
