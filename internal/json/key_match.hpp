#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace json {

// Whether an object key names a field whose name is `name` (ASCII) under Unicode simple case
// folding. Besides the ASCII letters only U+017F (long s) and U+212A (Kelvin sign) fold
// together with ASCII letters, so they are the only other code points that can match.
bool FoldedEqual(std::string_view key, std::string_view name);

// The index of the field named `key`: an exact match first, else a folded one; names.size()
// when none matches.
inline std::size_t MatchKey(std::string_view key, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Byte by byte: names are a few bytes long, shorter than the call to memcmp that == makes.
    const std::string_view name = names[i];
    if (name.size() != key.size()) continue;
    std::size_t same = 0;
    while (same < name.size() && name[same] == key[same]) ++same;
    if (same == name.size()) return i;
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (FoldedEqual(key, names[i])) return i;
  }
  return names.size();
}

}  // namespace json
