#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

// `json` with white space added before and after the text and around every bracket, brace,
// colon and comma outside strings: between tokens, where JSON allows it, so a decode must
// come out the same. Whether a place gets any, which and how much are drawn from a sequence
// seeded by the text, so that every mix turns up over the inputs.
inline std::string WithWhiteSpace(std::string_view json) {
  static constexpr char kSpaces[] = {' ', '\t', '\n', '\r'};
  std::uint64_t state = 14695981039346656037u;  // FNV-1a of the text
  for (const char c : json) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211u;
  std::string out;
  const auto space = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const auto draw = static_cast<unsigned>(state >> 59);  // 5 bits
    out.append(draw % 3, kSpaces[draw / 3 % 4]);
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
