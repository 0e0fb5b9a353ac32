/*
 * Turns the events of accepted peers into one lobby link. Each socket becomes a candidate under a
 * fresh id; its hello moves it into the single link slot if that is free, and from then on its
 * messages update the announced games. Events carry the id, not the peer, so one that comes late
 * from a refused or lost peer matches nothing and is ignored. Results go straight out while the
 * linked peer is ready and otherwise queue for the next.
 */
#include "internal/server/game/lobby_link.hpp"

#include <type_traits>
#include <utility>

#include "internal/program/log.hpp"

namespace game_server {

LobbyLink::LobbyLink(asio::io_context& io, AnnouncedGames& games) : listener_(io), games_(games) {}

support::Error LobbyLink::Listen(const std::string& path) {
  return listener_.Listen(path);
}

void LobbyLink::Start() {
  listener_.Start([this](server_link::Peer::Socket socket) { Adopt(std::move(socket)); });
}

void LobbyLink::Report(match::MatchResult result) {
  if (peer_ && peer_->ready()) return peer_->Send(result);
  if (unsent_.size() >= kMaxUnsent) {
    program::LogWarn("result dropped",
                     {{"game", unsent_.front().game_id}, {"why", "too many unsent"}});
    unsent_.pop_front();
  }
  unsent_.push_back(std::move(result));
}

void LobbyLink::Adopt(server_link::Peer::Socket socket) {
  if (candidates_.size() >= kMaxCandidates) {
    program::LogWarn("link refused", {{"why", "too many peers have not said their hello"}});
    return;  // the socket closes here
  }
  const std::uint64_t id = next_id_++;
  auto peer = std::make_shared<server_link::Peer>(
      std::move(socket),
      server_link::Peer::Events{
          .on_ready = [this, id] { Ready(id); },
          .on_message = [this, id](server_link::Message message) { Take(id, std::move(message)); },
          .on_ended = [this, id](const std::string& why) { Lost(id, why); },
      });
  // Entered before Start, since Ready and Lost find a candidate by this id.
  candidates_.emplace(id, peer);
  peer->Start();
}

void LobbyLink::Ready(std::uint64_t id) {
  const auto candidate = candidates_.find(id);
  if (candidate == candidates_.end()) return;
  // Taken out of the map before the erase, which would otherwise drop the map's hold on the peer.
  std::shared_ptr<server_link::Peer> peer = std::move(candidate->second);
  candidates_.erase(candidate);
  if (peer_) {
    program::LogWarn("link refused", {{"why", "a lobby is linked already"}});
    peer->Close();
    return;
  }
  peer_ = std::move(peer);
  peer_id_ = id;
  // Announcements from this lobby are passed on with the new round; its Synced then hands the same
  // number to ForgetUnheard.
  ++round_;
  program::LogInfo("link up", {{"round", round_}, {"unsent_results", unsent_.size()}});
  for (const match::MatchResult& result : unsent_) peer_->Send(result);
  unsent_.clear();
}

void LobbyLink::Take(std::uint64_t id, server_link::Message message) {
  // Ids start at 1 and peer_id_ is 0 without a link, so a candidate's message never passes.
  if (id != peer_id_) return;  // only the linked lobby speaks
  std::visit(
      [this](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, server_link::Announcement>) {
          if (!games_.Announce(m, round_)) {
            program::LogWarn("announcement dropped",
                             {{"game", m.game_id}, {"why", "too many games"}});
          }
        } else if constexpr (std::is_same_v<M, server_link::Void>) {
          games_.Void(m.game_id);
        } else if constexpr (std::is_same_v<M, server_link::Synced>) {
          games_.ForgetUnheard(round_);
          program::LogInfo("link synced", {{"games", games_.Size()}});
        } else {
          program::LogWarn("link message ignored", {{"why", "only the game server sends it"}});
        }
      },
      message);
}

void LobbyLink::Lost(std::uint64_t id, const std::string& why) {
  if (candidates_.erase(id) != 0) {
    program::LogWarn("link refused", {{"why", why}});
    return;
  }
  // A refused peer is neither candidate nor linked by now, so its end must not touch the link.
  if (id != peer_id_) return;
  program::LogWarn("link lost", {{"why", why}});
  peer_.reset();
  peer_id_ = 0;
}

}  // namespace game_server
