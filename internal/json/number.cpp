#include "internal/json/number.hpp"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace json {
namespace {

// Whether a literal that does not fit a float is too small rather than too large: its first
// significant digit stands to the right of the decimal point, exponent included.
bool IsTiny(std::string_view literal) {
  std::size_t i = literal.front() == '-' ? 1 : 0;
  long int_digits = 0;
  bool significant = false;
  for (; i < literal.size() && IsDigit(literal[i]); ++i) {
    significant = significant || literal[i] != '0';
    if (significant) ++int_digits;
  }
  long magnitude = int_digits - 1;  // decimal exponent of the first significant digit
  if (!significant && i < literal.size() && literal[i] == '.') {
    for (++i; i < literal.size() && literal[i] == '0'; ++i) --magnitude;
  }
  while (i < literal.size() && literal[i] != 'e' && literal[i] != 'E') ++i;
  long exponent = 0;
  if (i < literal.size()) {
    ++i;
    const bool negative = literal[i] == '-';
    if (literal[i] == '-' || literal[i] == '+') ++i;
    constexpr long kFar = 1'000'000;  // far past any float either way
    for (; i < literal.size(); ++i) {
      if (exponent < kFar) exponent = exponent * 10 + (literal[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent < 0;
}

}  // namespace

bool ToFloat32(std::string_view literal, float& out) {
  float value;
  const auto res = std::from_chars(literal.data(), literal.data() + literal.size(), value);
  if (res.ec == std::errc()) {
    out = value;
    return true;
  }
  // libstdc++ reports underflow as out of range too, leaving the value unset.
  if (!IsTiny(literal)) return false;
  out = literal.front() == '-' ? -0.0f : 0.0f;
  return true;
}

bool ToInt64(std::string_view literal, std::int64_t& out) {
  std::int64_t value;
  const char* const end = literal.data() + literal.size();
  const auto res = std::from_chars(literal.data(), end, value);
  // An integer reading stops short at a fraction or an exponent.
  if (res.ec != std::errc() || res.ptr != end) return false;
  out = value;
  return true;
}

}  // namespace json
