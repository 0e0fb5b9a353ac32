#include "internal/server/game/random_hex.hpp"

#include <cstdint>
#include <random>

namespace game_server {

std::string RandomHex(int words) {
  // One engine a thread, so callers on any thread need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(static_cast<std::size_t>(words) * 16);
  for (int word = 0; word < words; ++word) {
    for (std::uint64_t bits = engine(), i = 0; i < 16; ++i, bits >>= 4) hex += kHex[bits & 15];
  }
  return hex;
}

}  // namespace game_server
