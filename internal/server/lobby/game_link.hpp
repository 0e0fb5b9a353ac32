#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/server/link/dialer.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/link/peer.hpp"

namespace lobby_server {

// The lobby's side of the link to the game server: dials its socket and dials again when it is
// absent or lost. Each time the link is made, every game the lobby holds is announced again,
// so a game server that restarted knows them all; between two links nothing needs keeping.
class GameLink {
 public:
  struct Events {
    std::function<std::vector<server_link::Announcement>()> held_games;
    std::function<void(const match::MatchResult& result)> on_result;
  };

  GameLink(asio::io_context& io, std::string path, Events events);

  void Start();
  // Tell the game server, when the link is up; else the next link's announcements cover it.
  void Announce(const server_link::Announcement& game);
  void Void(const std::string& game_id);

 private:
  void Adopt(server_link::Peer::Socket socket);
  void Ready();
  void Take(server_link::Message message);
  void Lost(const std::string& why);
  bool Up() const { return peer_ && peer_->ready(); }

  server_link::Dialer dialer_;
  Events events_;
  std::shared_ptr<server_link::Peer> peer_;
};

}  // namespace lobby_server
