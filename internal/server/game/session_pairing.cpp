// A player's wait for the other player of its game, and its end when nobody comes.
#include "internal/program/log.hpp"
#include "internal/server/game/server.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {

void Session::AwaitOpponent() {
  ArmDeadline(server_.PairingTimeout(), "no opponent in time");
}

void Session::Release() {
  program::LogInfo("released", {{"peer", peer_},
                                {"game", opening_.GameId()},
                                {"user", opening_.UserName()},
                                {"why", "no opponent in time"}});
  server_.Unjoin(opening_.GameId(), this);
  Deliver(ReleaseRecord(server_.PairingTimeout()));
  CloseAfterFlush();
}

}  // namespace game_server
