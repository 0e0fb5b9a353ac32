#pragma once

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "internal/server/game/announced_games.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/link/peer.hpp"
#include "internal/server/link/unix_listener.hpp"
#include "internal/support/error.hpp"

namespace game_server {

// The game server's side of the link to the lobby: it listens on the link's socket, keeps the
// lobby's announcements in `games`, and sends each match's result. One lobby speaks at a time;
// a newer connection replaces an older one. Results that find no lobby are kept, the newest
// kMaxUnsent of them, until one comes.
class LobbyLink {
 public:
  static constexpr std::size_t kMaxUnsent = 10000;  // results; a few hours of a busy host

  LobbyLink(asio::io_context& io, AnnouncedGames& games);

  support::Error Listen(const std::string& path);
  void Start();

  // Sends a finished match's result to the lobby, or keeps it until the lobby is back.
  void Report(server_link::MatchResult result);

 private:
  void Adopt(server_link::Peer::Socket socket);
  // The lobby of `round` has said its hello: the results kept for it go out.
  void Ready(std::uint64_t round);
  void Take(server_link::Message message);
  void Lost(std::uint64_t round, const std::string& why);

  server_link::UnixListener listener_;
  AnnouncedGames& games_;
  std::shared_ptr<server_link::Peer> peer_;
  std::deque<server_link::MatchResult> unsent_;
  std::uint64_t round_ = 0;  // counts the lobby's connections
};

}  // namespace game_server
