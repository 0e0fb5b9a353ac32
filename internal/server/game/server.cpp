#include "internal/server/game/server.hpp"

#include <chrono>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/match_room.hpp"
#include "internal/server/game/recorder.hpp"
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
      seeds_(std::random_device{}()) {
  if (!options.database) return;
  database_ = std::make_unique<store::IoWorker>(io, *options.database);
  recorder_ = std::make_unique<Recorder>(*database_, [](const store::MatchResult& r) {
    program::LogInfo("recorded", {{"game", r.match.game_id},
                                  {"rated", r.rating1 ? "yes" : "no"},
                                  {"rating1", r.rating1 ? r.rating1->after : 0},
                                  {"rating2", r.rating2 ? r.rating2->after : 0}});
  });
}

Server::~Server() = default;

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

Server::Joined Server::Join(const std::shared_ptr<Session>& session, const std::string& game_id,
                            const std::string& user_name) {
  if (playing_.contains(game_id)) return Joined::kRefused;
  auto found = waiting_.find(game_id);
  std::shared_ptr<Session> first = found == waiting_.end() ? nullptr : found->second.session.lock();
  if (!first) {
    waiting_[game_id] = {session, user_name};
    program::LogInfo("waiting", {{"game", game_id}, {"user", user_name}});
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
                                  [this](const MatchRoom& ended) { Ended(ended); });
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

void Server::Ended(const MatchRoom& room) {
  const store::MatchRecord outcome = room.Outcome();
  playing_.erase(outcome.game_id);
  if (recorder_) recorder_->Record(outcome);
}

RandomSource Server::NewRandomSource() {
  return [engine = std::minstd_rand(static_cast<std::uint_fast32_t>(seeds_()))]() mutable {
    return std::uniform_real_distribution<float>(0, 1)(engine);
  };
}

}  // namespace game_server
