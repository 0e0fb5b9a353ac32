#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/network/connection.hpp"
#include "internal/server/lobby/network_news.hpp"
#include "internal/server/lobby/remote_hosts.hpp"
#include "internal/server/lobby/room.hpp"
#include "internal/server/lobby/token_bucket.hpp"

namespace lobby_server {

// News kept for the hosts that missed some: far more than a lobby says while a hub server
// is replaced (a second or two).
inline constexpr std::size_t kResendWindow = 8192;
// What one other host may make this lobby send, whatever its own lobby lets through: chat
// lines, and invitations with their answers.
inline constexpr Rate kHostChatBudget{200, 50};
inline constexpr Rate kHostInvitationBudget{50, 10};

// The lobby's side of a network of lobbies: maps the room's news to messages on this host's
// subject and the others' messages back into the room. Messages whose subject and claimed
// host or player do not agree are dropped and logged.
class LobbyNetwork {
 public:
  LobbyNetwork(asio::io_context& io, Room& room, network::Settings settings, std::string host,
               std::function<void(Effects)> apply);

  support::Error Start();
  // After each step of the room: publishes what the room has to tell.
  void Publish();
  // A delivery the room made to a remote player's id: an invitation or a decline of its.
  void Deliver(const std::string& to, const std::string& message);

 private:
  void OnMessage(network::Message message);
  void OnLink(bool up);
  void Beat();
  void Take(News news);
  void ApplyRemote(News news);
  void Answer(const News& want);
  void Send(News news);
  void SendRaw(const std::string& bytes);
  bool WithinBudget(const std::string& host, bool chat);
  void Drop(std::string_view why, std::string_view subject, std::string_view detail = {});

  asio::io_context& io_;
  Room& room_;
  network::Settings settings_;
  std::string host_;
  std::string subject_;
  std::string epoch_;
  std::function<void(Effects)> apply_;
  std::unique_ptr<network::Connection> connection_;
  asio::steady_timer beat_;
  RemoteHosts hosts_;
  std::int64_t seq_ = 0;
  std::deque<std::pair<std::int64_t, std::string>> sent_;               // the last kResendWindow
  std::map<std::string, std::pair<TokenBucket, TokenBucket>> budgets_;  // chat, invitations
  TokenBucket drop_log_;  // so a flood of bad messages cannot flood the log
};

}  // namespace lobby_server
