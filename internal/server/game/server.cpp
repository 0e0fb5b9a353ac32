#include "internal/server/game/server.hpp"

#include <algorithm>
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

void Server::Arrive(Arrival arrival) {
  shards_[placements_.Place(arrival.game_id)]->HandOver(std::move(arrival));
}

void Server::Take(Released released) {
  placements_.Release(released.game_id, released.arrivals);
  if (!released.result) return;
  const MatchResult& result = *released.result;
  program::LogInfo("ended", {{"game", result.game_id},
                             {"winner", result.winner},
                             {"message", result.message},
                             {"score", result.score},
                             {"ticks", result.ticks}});
}

}  // namespace game_server
