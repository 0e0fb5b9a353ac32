#include "internal/json/number.hpp"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace json {

bool ToFloat32(std::string_view literal, float& out) {
  float value;
  const char* const end = literal.data() + literal.size();
  // Rounds to nearest as from_chars does, giving zero for a value below the smallest float
  // and infinity for one beyond the largest.
  const auto res = fast_float::from_chars(literal.data(), end, value);
  if (res.ec != std::errc() || res.ptr != end || std::isinf(value)) return false;
  out = value;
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
