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

void LobbyLink::Report(server_link::MatchResult result) {
  if (peer_ && peer_->ready()) return peer_->Send(result);
  if (unsent_.size() >= kMaxUnsent) {
    program::LogWarn("result dropped",
                     {{"game", unsent_.front().game_id}, {"why", "too many unsent"}});
    unsent_.pop_front();
  }
  unsent_.push_back(std::move(result));
}

void LobbyLink::Adopt(server_link::Peer::Socket socket) {
  if (peer_) {
    program::LogInfo("link replaced", {{"why", "the lobby connected again"}});
    peer_->Close();
  }
  const std::uint64_t round = ++round_;
  peer_ = std::make_shared<server_link::Peer>(
      std::move(socket),
      server_link::Peer::Events{
          .on_ready = [this, round] { Ready(round); },
          .on_message = [this](server_link::Message message) { Take(std::move(message)); },
          .on_ended = [this, round](const std::string& why) { Lost(round, why); },
      });
  peer_->Start();
}

void LobbyLink::Ready(std::uint64_t round) {
  program::LogInfo("link up", {{"round", round}, {"unsent_results", unsent_.size()}});
  for (const server_link::MatchResult& result : unsent_) peer_->Send(result);
  unsent_.clear();
}

void LobbyLink::Take(server_link::Message message) {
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

void LobbyLink::Lost(std::uint64_t round, const std::string& why) {
  if (round != round_) return;  // one that was replaced
  program::LogWarn("link lost", {{"why", why}});
  peer_.reset();
}

}  // namespace game_server
