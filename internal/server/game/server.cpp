#include "internal/server/game/server.hpp"

#include <chrono>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/match_room.hpp"
#include "internal/server/game/session.hpp"
#include "internal/server/game/waiting.hpp"

namespace game_server {
namespace {

// Bytes the system may hold for one player, about 3 s of records at 30 ticks per second: a
// player who stops reading fills it soon, and then its own queue, and is dropped.
constexpr int kSendBufferBytes = 32 * 1024;

}  // namespace

Server::Server(asio::io_context& io, const Options& options)
    : options_(options),
      listener_(io, kSendBufferBytes),
      ticker_(io, std::chrono::nanoseconds(std::chrono::seconds(1)) / options.tick_rate),
      seeds_(std::random_device{}()) {}

support::Error Server::Listen(const program::HostPort& at) {
  return listener_.Listen(at);
}

void Server::Start() {
  program::LogInfo("listening", {{"address", program::EndpointText(listener_.LocalEndpoint())},
                                 {"tick_rate", options_.tick_rate},
                                 {"points", options_.points}});
  listener_.Start([this](asio::ip::tcp::socket socket) {
    std::make_shared<Session>(std::move(socket), *this)->Start();
  });
}

void Server::UseLink(AnnouncedGames& games, ResultSink sink) {
  announced_ = &games;
  results_ = std::move(sink);
}

Server::Joined Server::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                            const std::string& user_name) {
  if (playing_.contains(game_id)) return {Joined::kRefused, "this game has two players already"};
  auto found = waiting_.find(game_id);
  std::shared_ptr<Session> first = found == waiting_.end() ? nullptr : found->second.session.lock();
  Side side = first ? Side::Player2 : Side::Player1;
  if (announced_) {
    const support::Result<Side> seat = announced_->Admit(game_id, user_name);
    if (seat.error) return {Joined::kRefused, seat.error.Text()};
    side = seat.value;
  }
  if (!first) {
    waiting_[game_id] = {session, user_name, side, std::chrono::system_clock::now()};
    program::LogInfo("waiting", {{"game", game_id}, {"user", user_name}});
    const Match start(
        options_.points, [] { return 0.5f; }, options_.pace);
    for (const Record& record : WaitingRecords(start.State(), side)) session->Deliver(record);
    return {Joined::kWaiting, {}};
  }
  const Side first_side = found->second.side;
  MatchRoom::Seat waited{first, std::move(found->second.user_name)};
  MatchRoom::Seat came{session, user_name};
  waiting_.erase(found);
  const bool waited_is_player1 = first_side == Side::Player1;
  auto room =
      std::make_shared<MatchRoom>(game_id, waited_is_player1 ? std::move(waited) : std::move(came),
                                  waited_is_player1 ? std::move(came) : std::move(waited),
                                  Match(options_.points, NewRandomSource(), options_.pace),
                                  1.0f / static_cast<float>(options_.tick_rate),
                                  static_cast<std::size_t>(options_.max_spectators),
                                  [this, game_id](server_link::MatchResult result) {
                                    playing_.erase(game_id);
                                    Finished(std::move(result));
                                  });
  playing_[game_id] = room;
  first->Seat(room, first_side);
  session->Seat(room, side);
  room->Start();
  ticker_.Add(std::move(room));
  return {Joined::kPaired, {}};
}

void Server::Unjoin(const std::string& game_id, const Session* session) {
  auto found = waiting_.find(game_id);
  if (found == waiting_.end() || found->second.session.lock().get() != session) return;
  if (announced_) announced_->Unseat(game_id, found->second.side);
  waiting_.erase(found);
}

void Server::Release(const std::string& game_id, const Session* session) {
  auto found = waiting_.find(game_id);
  if (found == waiting_.end() || found->second.session.lock().get() != session) return;
  const server_link::Announcement* game = announced_ ? announced_->Find(game_id) : nullptr;
  if (!game) return Unjoin(game_id, session);
  // Nobody wins: a player who came early, before its game was started in the lobby, must not
  // win by the other's absence.
  server_link::MatchResult unplayed;
  unplayed.game_id = game_id;
  unplayed.names = {game->seats[0].name, game->seats[1].name};
  unplayed.ending = server_link::Ending::kTimeout;
  unplayed.started = found->second.since;
  unplayed.ended = std::chrono::system_clock::now();
  waiting_.erase(found);
  Finished(std::move(unplayed));
}

void Server::Finished(server_link::MatchResult result) {
  if (announced_) announced_->Forget(result.game_id);
  if (results_) results_(std::move(result));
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
