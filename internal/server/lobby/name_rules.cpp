#include "internal/server/lobby/name_rules.hpp"

#include <algorithm>

#include "internal/support/fields.hpp"
#include "internal/support/utf8.hpp"

namespace lobby_server {
namespace {

bool IsControl(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F);
}

// ASCII letters only, whatever the locale: the reserved name is plain ASCII.
bool IsLobbyName(std::string_view name) {
  return std::ranges::equal(name, kLobbyName, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

}  // namespace

std::string_view NameProblem(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameBytes) return "a name is 1 to 32 bytes long";
  for (std::size_t pos = 0; pos < name.size();) {
    const support::utf8::Rune rune = support::utf8::Decode(name, pos);
    // The JSON decoding turns each invalid byte into U+FFFD, so that stands for them too.
    if (rune.value == support::utf8::kInvalid) return "a name must be valid UTF-8";
    if (IsControl(rune.value) || support::IsUnicodeSpace(rune.value)) {
      return "a name must not hold white space or control characters";
    }
    if (rune.value == U'{' || rune.value == U':') return "a name must not hold { or :";
    pos += rune.width;
  }
  if (IsLobbyName(name)) return "the name lobby is reserved";
  return {};
}

}  // namespace lobby_server
