#pragma once

#include <cstddef>

namespace json {

// Nesting levels of arrays and objects; deeper input is refused rather than followed.
inline constexpr std::size_t kMaxDepth = 10000;

}  // namespace json
