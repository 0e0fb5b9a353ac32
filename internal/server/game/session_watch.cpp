// The spectator's side of a game connection: it joins a running match's audience or is told
// why not, and whatever it sends changes nothing.
#include <string>

#include "internal/program/log.hpp"
#include "internal/server/game/games.hpp"
#include "internal/server/game/session.hpp"

namespace game_server {

void Session::Watch(std::string_view rest) {
  std::shared_ptr<MatchRoom> room = games_.RunningMatch(game_id_);
  const MatchRoom::Watching watching =
      room ? room->Watch(shared_from_this()) : MatchRoom::Watching::kOver;
  switch (watching) {
    case MatchRoom::Watching::kFull:
      return RefuseSpectator("this match has too many spectators");
    case MatchRoom::Watching::kOver:
      return RefuseSpectator("no match is running for that game id");
    case MatchRoom::Watching::kWatching:
      break;
  }
  phase_ = Phase::kWatching;
  room_ = room;
  deadline_.cancel();
  program::LogInfo("watching",
                   {{"peer", peer_}, {"game", game_id_}, {"spectators", room->SpectatorCount()}});
  TakeSpectatorRead(rest);
}

// Read and ignored, up to a bound: a spectator has nothing to say, and one that floods is
// dropped before it costs the match's thread more than a few reads.
void Session::TakeSpectatorRead(std::string_view read) {
  spectator_bytes_in_ += read.size();
  if (spectator_bytes_in_ > kMaxSpectatorBytesIn) Leave("dropped", "sends too much");
}

void Session::RefuseSpectator(std::string_view why) {
  games_.Refusals().Log({program::LogLevel::kWarn,
                         "spectator refused",
                         {{"peer", peer_}, {"game", game_id_}, {"why", why}}});
  Deliver(MessageRecord(why));
  CloseAfterFlush();
}

}  // namespace game_server
