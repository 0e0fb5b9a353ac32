#pragma once

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "internal/server/game/announced_games.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/link/peer.hpp"
#include "internal/server/link/unix_listener.hpp"
#include "internal/support/error.hpp"

namespace game_server {

// The game server's side of the link to the lobby: it listens on the link's socket, keeps the
// lobby's announcements in `games`, and sends each match's result. One lobby speaks at a time:
// a peer is a candidate until it has said its hello, and only then, and only while no lobby is
// linked, does it become the lobby; the linked lobby is kept until it is gone, and a second
// one is refused. So a peer that dials the socket can neither cut the lobby off nor take its
// results. Results that find no lobby are kept, the newest kMaxUnsent of them, until one
// comes.
class LobbyLink {
 public:
  static constexpr std::size_t kMaxUnsent = 10000;  // results; a few hours of a busy host
  // Peers that have not said their hello yet, at most; each has a few seconds to.
  static constexpr std::size_t kMaxCandidates = 8;

  LobbyLink(asio::io_context& io, AnnouncedGames& games);

  support::Error Listen(const std::string& path);
  void Start();

  // Sends a finished match's result to the lobby, or keeps it until the lobby is back.
  void Report(match::MatchResult result);

 private:
  void Adopt(server_link::Peer::Socket socket);
  // Candidate `id` has said its hello: it becomes the lobby unless one is linked, and the
  // results kept for it go out.
  void Ready(std::uint64_t id);
  void Take(std::uint64_t id, server_link::Message message);
  void Lost(std::uint64_t id, const std::string& why);

  server_link::UnixListener listener_;
  AnnouncedGames& games_;
  std::map<std::uint64_t, std::shared_ptr<server_link::Peer>> candidates_;  // by id
  std::shared_ptr<server_link::Peer> peer_;  // the linked lobby, which has said its hello
  std::uint64_t peer_id_ = 0;                // its id, 0 for none
  std::uint64_t next_id_ = 1;
  std::deque<match::MatchResult> unsent_;
  std::uint64_t round_ = 0;  // counts the lobbies linked
};

}  // namespace game_server
