// A player's wait for the other player of its game, and its end when nobody comes.
#include "internal/program/log.hpp"
#include "internal/server/game/games.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {

void Session::AwaitOpponent() {
  ArmDeadline(games_.PairingTimeout(), "no opponent in time");
}

void Session::Release() {
  program::LogInfo(
      "released",
      {{"peer", peer_}, {"game", game_id_}, {"user", user_name_}, {"why", "no opponent in time"}});
  games_.Unjoin(game_id_, this);
  Deliver(ReleaseRecord(games_.PairingTimeout()));
  CloseAfterFlush();
}

}  // namespace game_server
