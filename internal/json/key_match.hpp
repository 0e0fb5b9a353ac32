#pragma once

#include <string_view>

namespace json {

// Whether an object key names a field whose name is `name` (ASCII) under Unicode simple case
// folding. Besides the ASCII letters only U+017F (long s) and U+212A (Kelvin sign) fold
// together with ASCII letters, so they are the only other code points that can match.
bool FoldedEqual(std::string_view key, std::string_view name);

}  // namespace json
