/*
 * Compares an object key with an ASCII field name by walking both at once, the name a letter at a
 * time and the key by one to three bytes, without building a folded copy.
 */
#include "internal/json/key_match.hpp"

namespace json {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::string_view kLongS = "\xC5\xBF";           // U+017F, folds with s and S
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";  // U+212A, folds with k and K

}  // namespace

bool FoldedEqual(std::string_view key, std::string_view name) {
  std::size_t i = 0;
  for (const char n : name) {
    if (i == key.size()) return false;
    const char want = Lower(n);
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (Lower(key[i]) != want) return false;
      ++i;
    } else if (want == 's' && key.substr(i, kLongS.size()) == kLongS) {
      i += kLongS.size();
    } else if (want == 'k' && key.substr(i, kKelvinSign.size()) == kKelvinSign) {
      i += kKelvinSign.size();
    } else {
      return false;
    }
  }
  // Bytes left over in the key mean it only starts with the name.
  return i == key.size();
}

}  // namespace json
