/*
 * Plays the lobby and the game server against a client on a pseudo-terminal. Each completed step
 * ends on terminal text that shows the client has caught up, so the next can type or send without
 * racing it. When no connection comes, a step returns nullopt early.
 */
#include "tests/support/journey.hpp"

#include <gtest/gtest.h>

#include <string>

namespace e2e {

std::optional<Connection> JoinLobby(PtyProcess& client, TestServer& lobby, std::string_view name) {
  client.ReadUntil("Please enter your username");
  client.Write(std::string(name) + "\n");
  std::optional<Connection> conn = lobby.Accept();
  if (!conn) return conn;
  // The zero byte is built by count, since a literal that began with it would convert to an empty
  // string.
  const std::string name_message =
      std::string(1, '\0') + "{\"name\":\"" + std::string(name) + "\"}";
  EXPECT_EQ(conn->ReadExactly(name_message.size()), name_message);
  client.ReadUntil("Waiting for an exit message");
  return conn;
}

void InvitationAccepted(PtyProcess& client, Connection& lobby_conn, std::string_view game_id) {
  lobby_conn.Write("\x05{\"accepter\":\"bob\",\"game_id\":\"" + std::string(game_id) + "\"}");
  lobby_conn.Write("\x09{\"from\":\"carl\"}");
  client.ReadUntil("carl has connected");
}

std::optional<Connection> GameOpened(PtyProcess& client, TestServer& game,
                                     std::string_view opening) {
  std::optional<Connection> conn = game.Accept();
  if (!conn) return conn;
  EXPECT_EQ(conn->ReadExactly(opening.size()), opening);
  client.ReadUntil(kHideCursor);
  return conn;
}

}  // namespace e2e
