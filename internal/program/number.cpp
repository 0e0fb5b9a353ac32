/*
 * Turns digits into a bounded int by screening the characters first and leaving overflow to
 * std::from_chars.
 */
#include "internal/program/number.hpp"

#include <charconv>

namespace program {

std::optional<int> ParseWholeNumber(std::string_view text, int low, int high) {
  // from_chars alone takes a leading minus, so "-0" would pass as 0.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace program
