/*
 * Keeps the lobby connected to the game server through one peer at a time. The dialer hands a
 * connected socket to Adopt, which wraps it in a Peer; once that is ready, the held games go out,
 * followed by Synced. Match results come back through on_result, and when the peer ends the dialer
 * is told to try again, which starts the round anew.
 */
#include "internal/server/lobby/game_link.hpp"

#include <utility>

#include "internal/program/log.hpp"

namespace lobby_server {

GameLink::GameLink(asio::io_context& io, std::string path, Events events)
    : dialer_(io, std::move(path),
              [this](server_link::Peer::Socket socket) { Adopt(std::move(socket)); }),
      events_(std::move(events)) {}

void GameLink::Start() {
  dialer_.Start();
}

void GameLink::Announce(const server_link::Announcement& game) {
  if (Up()) peer_->Send(game);
}

void GameLink::Void(const std::string& game_id) {
  if (Up()) peer_->Send(server_link::Void{game_id});
}

void GameLink::Adopt(server_link::Peer::Socket socket) {
  peer_ = std::make_shared<server_link::Peer>(
      std::move(socket),
      server_link::Peer::Events{
          .on_ready = [this] { Ready(); },
          .on_message = [this](server_link::Message message) { Take(std::move(message)); },
          .on_ended = [this](const std::string& why) { Lost(why); },
      });
  peer_->Start();
}

void GameLink::Ready() {
  dialer_.Settled();
  const std::vector<server_link::Announcement> held = events_.held_games();
  for (const server_link::Announcement& game : held) peer_->Send(game);
  // Follows the last held game, and is sent even when there are none.
  peer_->Send(server_link::Synced{});
  program::LogInfo("link synced", {{"games", held.size()}});
}

void GameLink::Take(server_link::Message message) {
  if (auto* result = std::get_if<match::MatchResult>(&message)) {
    return events_.on_result(*result);
  }
  program::LogWarn("link message ignored", {{"why", "only the lobby sends it"}});
}

// The lobby dials one link at a time, so the one that ended is the current one.
void GameLink::Lost(const std::string& why) {
  // Dropped before the retry, so Up() is false and Announce and Void send nothing until a new peer
  // is ready.
  peer_.reset();
  dialer_.Retry(why);
}

}  // namespace lobby_server
