/*
 * Opens the player's lobby connection in three steps, dial, encode the Name message, send it, and
 * stops at the first that fails with a text for the player.
 */
#include "cmd/client/lobby_connection.hpp"

#include "internal/lobby/lobby_messages.hpp"
#include "internal/support/debug_log.hpp"
#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace quarbel {

constexpr std::string_view kLobbyAddress = "127.0.0.1:12345";

support::Result<support::UniqueFd> ConnectToLobby(std::string_view username) {
  support::debug_log::Debug("connecting to server...");
  auto conn = support::tcp::Dial(kLobbyAddress);
  if (conn.error) return {{}, support::Error::New("Sorry, failed to connect to server...")};
  auto loginMsg = lobby::Marshal(lobby::NameData{std::string(username)}, lobby::Name);
  // The name is encoded only after the dial, so an unreachable lobby is reported before a name
  // that cannot be encoded.
  if (loginMsg.error) {
    return {{}, support::Error::New("Sorry bro but your username is wack AF...")};
  }
  if (support::SendAll(conn.value.get(), loginMsg.value)) {
    return {{}, support::Error::New("Sorry, could not communicate with server...")};
  }
  return conn;
}

}  // namespace quarbel
