#include "cmd/client/game_connection.hpp"

#include <string>

#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace quarbel {

constexpr std::string_view kGameAddress = "127.0.0.1:42069";

support::Result<support::UniqueFd> ConnectToGame(std::string_view username,
                                                 std::string_view gameID) {
  auto conn = support::tcp::Dial(kGameAddress);
  if (conn.error) return conn;
  std::string opening(gameID);
  opening += ':';
  opening += username;
  if (support::Error e = support::SendAll(conn.value.get(), opening)) return {{}, e};
  return conn;
}

}  // namespace quarbel
