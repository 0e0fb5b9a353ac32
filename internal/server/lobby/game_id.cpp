/*
 * Makes random game ids as hex text and checks that a text has that same form.
 */
#include "internal/server/lobby/game_id.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace lobby_server {

support::Result<std::string> NewGameId() {
  std::array<std::uint8_t, 16> bits{};
  std::size_t filled = 0;
  while (filled < bits.size()) {
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest until all 16 are in.
    const ssize_t n = getrandom(bits.data() + filled, bits.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return {{}, support::Error::FromErrno(errno)};
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(bits.size() * 2);
  for (const std::uint8_t b : bits) {
    // The high half comes first, so 0x3A becomes "3a".
    id += kHex[b >> 4];
    id += kHex[b & 0x0F];
  }
  return {std::move(id), {}};
}

bool IsGameId(std::string_view id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace lobby_server
