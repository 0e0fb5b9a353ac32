/*
 * Builds the opening texts and sends one right after dialling, before the caller can use the
 * connection.
 */
#include "internal/client/game_dial.hpp"

#include "internal/support/io.hpp"
#include "internal/support/tcp.hpp"

namespace client {

std::string PlayerOpening(std::string_view gameID, std::string_view username) {
  std::string opening(gameID);
  opening += ':';
  opening += username;
  return opening;
}

std::string SpectatorOpening(std::string_view gameID) {
  return std::string(gameID) + "::watch";
}

support::Result<support::UniqueFd> DialGame(std::string_view address, std::string_view opening) {
  auto conn = support::tcp::Dial(address);
  if (conn.error) return conn;
  // An empty handle replaces the connection, so none is returned whose opening was not fully sent.
  if (support::Error e = support::SendAll(conn.value.get(), opening)) return {{}, e};
  return conn;
}

}  // namespace client
