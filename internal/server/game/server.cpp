#include "internal/server/game/server.hpp"

#include <chrono>
#include <utility>

#include "internal/server/game/event_log.hpp"
#include "internal/server/game/match_room.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {
namespace {

// After a failed accept (say, out of descriptors), so the loop does not spin.
constexpr std::chrono::milliseconds kAcceptPause{100};
// Bytes the system may hold for one player, about 3 s of records at 30 ticks per second: a
// player who stops reading fills it soon, and then its own queue, and is dropped.
constexpr int kSendBufferBytes = 32 * 1024;

std::string EndpointText(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace

Server::Server(asio::io_context& io, const Options& options)
    : options_(options),
      acceptor_(io),
      accept_pause_(io),
      ticker_(io, std::chrono::nanoseconds(std::chrono::seconds(1)) / options.tick_rate),
      seeds_(std::random_device{}()) {}

support::Error Server::Listen() {
  asio::error_code error;
  const asio::ip::address address = asio::ip::make_address(options_.listen_host, error);
  const asio::ip::tcp::endpoint where(address, options_.listen_port);
  if (!error) acceptor_.open(where.protocol(), error);
  if (!error) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), error);
  if (!error) acceptor_.bind(where, error);
  if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (!error) return {};
  return support::Error::New("cannot listen on " + EndpointText(where) + ": " + error.message());
}

asio::ip::tcp::endpoint Server::LocalEndpoint() const {
  asio::error_code ignored;
  return acceptor_.local_endpoint(ignored);
}

void Server::Start() {
  LogEvent("listening", {Text("address", EndpointText(LocalEndpoint())),
                         Text("tick_rate", std::to_string(options_.tick_rate)),
                         Text("points", std::to_string(options_.points))});
  Accept();
}

void Server::Accept() {
  acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      LogEvent("accept failed", {Text("error", error.message())});
      accept_pause_.expires_after(kAcceptPause);
      accept_pause_.async_wait([this](const asio::error_code& paused) {
        if (!paused) Accept();
      });
      return;
    }
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);  // each record leaves at once
    socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
    std::make_shared<Session>(std::move(socket), *this)->Start();
    Accept();
  });
}

Server::Joined Server::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                            const std::string& user_name) {
  if (playing_.contains(game_id)) return Joined::kRefused;
  auto found = waiting_.find(game_id);
  std::shared_ptr<Session> first = found == waiting_.end() ? nullptr : found->second.session.lock();
  if (!first) {
    waiting_[game_id] = {session, user_name};
    LogEvent("waiting", {Text("game", game_id), Text("user", user_name)});
    const Match start(
        options_.points, [] { return 0.5f; }, options_.pace);
    for (const Record& record : WaitingRecords(start.State())) session->Deliver(record);
    return Joined::kWaiting;
  }
  MatchRoom::Seat player1{first, std::move(found->second.user_name)};
  waiting_.erase(found);
  auto room =
      std::make_shared<MatchRoom>(game_id, std::move(player1), MatchRoom::Seat{session, user_name},
                                  Match(options_.points, NewRandomSource(), options_.pace),
                                  1.0f / static_cast<float>(options_.tick_rate),
                                  static_cast<std::size_t>(options_.max_spectators),
                                  [this, game_id] { playing_.erase(game_id); });
  playing_[game_id] = room;
  first->Seat(room, Side::Player1);
  session->Seat(room, Side::Player2);
  room->Start();
  ticker_.Add(std::move(room));
  return Joined::kPaired;
}

void Server::Unjoin(const std::string& game_id, const Session* session) {
  auto found = waiting_.find(game_id);
  if (found != waiting_.end() && found->second.session.lock().get() == session) {
    waiting_.erase(found);
  }
}

std::shared_ptr<MatchRoom> Server::RunningMatch(const std::string& game_id) const {
  const auto found = playing_.find(game_id);
  return found == playing_.end() ? nullptr : found->second.lock();
}

RandomSource Server::NewRandomSource() {
  return [engine = std::minstd_rand(static_cast<std::uint_fast32_t>(seeds_()))]() mutable {
    return std::uniform_real_distribution<float>(0, 1)(engine);
  };
}

}  // namespace game_server
