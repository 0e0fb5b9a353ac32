#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fuzz {

// `json` with white space added before and after the text and around every bracket, brace,
// colon and comma outside strings: between tokens, where JSON allows it, so a decode must
// come out the same. Which white space and how much changes from place to place.
inline std::string WithWhiteSpace(std::string_view json) {
  static constexpr char kSpaces[] = {' ', '\t', '\n', '\r'};
  std::string out;
  std::size_t places = 0;
  const auto space = [&] {
    ++places;
    out.append(places % 3, kSpaces[places % 4]);
  };
  space();
  bool in_string = false;
  bool escaped = false;
  for (const char c : json) {
    if (in_string) {
      out += c;
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '{':
      case '}':
      case '[':
      case ']':
      case ':':
      case ',':
        space();
        out += c;
        space();
        break;
      case '"':
        in_string = true;
        out += c;
        break;
      default:
        out += c;
    }
  }
  space();
  return out;
}

}  // namespace fuzz
