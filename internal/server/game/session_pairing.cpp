// A player's wait for the other player of its game, its end when nobody comes, and its
// refusal when the game is not its to join.
#include "internal/program/log.hpp"
#include "internal/server/game/games.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {

void Session::AwaitOpponent() {
  ArmDeadline(games_.PairingTimeout(), "no opponent in time");
}

void Session::TimeOut() {
  program::LogInfo(
      "released",
      {{"peer", peer_}, {"game", game_id_}, {"user", user_name_}, {"why", "no opponent in time"}});
  games_.TimedOut(game_id_, this);
  Deliver(TimeoutRecord(games_.PairingTimeout()));
  CloseAfterFlush();
}

void Session::Refuse(std::string_view why) {
  games_.Refusals().Log(
      {program::LogLevel::kWarn,
       "refused",
       {{"peer", peer_}, {"game", game_id_}, {"user", user_name_}, {"why", why}}});
  Deliver(MessageRecord(why));
  CloseAfterFlush();
}

}  // namespace game_server
