/*
 * Opens the connection a match is played on, joining the game server's fixed address with the
 * player's opening text.
 */
#include "cmd/client/game_connection.hpp"

#include "internal/client/game_dial.hpp"

namespace quarbel {

constexpr std::string_view kGameAddress = "127.0.0.1:42069";

support::Result<support::UniqueFd> ConnectToGame(std::string_view username,
                                                 std::string_view gameID) {
  return client::DialGame(kGameAddress, client::PlayerOpening(gameID, username));
}

}  // namespace quarbel
