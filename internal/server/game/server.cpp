#include "internal/server/game/server.hpp"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/opening_reader.hpp"
#include "internal/server/game/shard.hpp"

namespace game_server {
namespace {

// Bytes the system may hold for one player, about 3 s of records at 30 ticks per second: a
// player who stops reading fills it soon, and then its own queue, and is dropped.
constexpr int kSendBufferBytes = 32 * 1024;

}  // namespace

int ThreadsFor(const Options& options) {
  if (options.threads > 0) return options.threads;
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

Server::Server(asio::io_context& io, const Options& options)
    : options_(options),
      listener_(io, kSendBufferBytes),
      placements_(static_cast<std::size_t>(ThreadsFor(options))),
      inbox_(io, [this](Released released) { Take(std::move(released)); }) {
  for (int i = 0; i < ThreadsFor(options); ++i) {
    shards_.push_back(std::make_unique<Shard>(
        options, [this](Released released) { inbox_.Send(std::move(released)); }));
  }
}

Server::~Server() = default;

support::Error Server::Listen(const program::HostPort& at) {
  return listener_.Listen(at);
}

void Server::Start() {
  program::LogInfo("listening", {{"address", program::EndpointText(listener_.LocalEndpoint())},
                                 {"tick_rate", options_.tick_rate},
                                 {"points", options_.points},
                                 {"threads", shards_.size()}});
  inbox_.Start();
  listener_.Start([this](asio::ip::tcp::socket socket) {
    std::make_shared<OpeningReader>(std::move(socket), [this](Arrival arrival) {
      Arrive(std::move(arrival));
    })->Start();
  });
}

void Server::UseLink(AnnouncedGames& games, ResultSink sink) {
  announced_ = &games;
  results_ = std::move(sink);
}

void Server::Arrive(Arrival arrival) {
  if (announced_ && !arrival.spectator) {
    const support::Result<Side> seat = announced_->Admit(arrival.game_id, arrival.user_name);
    if (seat.error) {
      arrival.refusal = seat.error.Text();
    } else {
      arrival.seat = seat.value;
    }
  }
  shards_[placements_.Place(arrival.game_id)]->HandOver(std::move(arrival));
}

void Server::Take(Released released) {
  placements_.Release(released.game_id, released.arrivals);
  if (released.result) return Finished(std::move(*released.result));
  if (released.waiter) WaiterGone(released.game_id, *released.waiter);
}

void Server::WaiterGone(const std::string& game_id, const Released::Waiter& waiter) {
  const server_link::Announcement* game = announced_ ? announced_->Find(game_id) : nullptr;
  if (!game) return;
  if (!waiter.timed_out) return announced_->Unseat(game_id, waiter.side);
  // Nobody wins: a player who came early, before its game was started in the lobby, must not
  // win by the other's absence.
  server_link::MatchResult unplayed;
  unplayed.game_id = game_id;
  unplayed.names = {game->seats[0].name, game->seats[1].name};
  unplayed.ending = server_link::Ending::kTimeout;
  unplayed.started = waiter.since;
  unplayed.ended = std::chrono::system_clock::now();
  Finished(std::move(unplayed));
}

void Server::Finished(server_link::MatchResult result) {
  if (announced_) announced_->Forget(result.game_id);
  if (results_) results_(std::move(result));
}

}  // namespace game_server
