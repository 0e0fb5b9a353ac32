#pragma once

#include <optional>
#include <string_view>

namespace program {

// A decimal whole number from `low` to `high` (both at least 0), digits only: no sign, no
// white space, no other bytes. Empty when the text is anything else.
std::optional<int> ParseWholeNumber(std::string_view text, int low, int high);

}  // namespace program
