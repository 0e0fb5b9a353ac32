#include "internal/server/game/server.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/opening_reader.hpp"
#include "internal/server/game/recorder.hpp"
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
  if (options.database) {
    database_ = std::make_unique<server_database::IoWorker>(io, *options.database);
    recorder_ = std::make_unique<Recorder>(*database_);
  }
  for (int i = 0; i < ThreadsFor(options); ++i) {
    shards_.push_back(std::make_unique<Shard>(
        options, [this](Released released) { inbox_.Send(std::move(released)); }));
  }
  support::Result<support::SocketOwners> owners = support::SocketOwners::Open();
  if (owners.error) {
    program::LogError("no owner lookup, no seat of an owned name can be taken",
                      {{"error", owners.error.Text()}});
  } else {
    owners_ = std::move(owners.value);
  }
}

Server::~Server() = default;

support::Owner Server::OwnerOf(int fd) {
  if (!owners_) return std::nullopt;
  const support::Result<support::TcpEnds> ends = support::EndsOf(fd);
  if (ends.error) return std::nullopt;  // reset already: the shard's first read ends it
  const support::Result<support::PeerOwner> peer = owners_->OwnerOfPeer(ends.value);
  if (peer.error) program::LogWarn("owner lookup failed", {{"error", peer.error.Text()}});
  return peer.value.uid;
}

support::Error Server::Listen(const program::HostPort& at) {
  return listener_.Listen(at);
}

void Server::Start() {
  program::LogInfo("listening", {{"address", program::EndpointText(listener_.LocalEndpoint())},
                                 {"tick_rate", options_.tick_rate},
                                 {"points", options_.points},
                                 {"threads", shards_.size()}});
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
    const support::Result<pong::Side> seat =
        announced_->Admit(arrival.game_id, arrival.user_name, OwnerOf(arrival.fd.get()));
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
  // Owners come only with the lobby's announcement; without it every name plays as a guest.
  std::array<server_link::Seat, 2> seats;
  if (const server_link::Announcement* game =
          announced_ ? announced_->Find(result.game_id) : nullptr) {
    seats = game->seats;
  }
  if (announced_) announced_->Forget(result.game_id);
  if (!recorder_) return Report(std::move(result));
  store::MatchRecord record = RecordOf(result, seats);
  recorder_->Record(std::move(record), [this, result = std::move(result)](
                                           const store::RecordedMatch& recorded) mutable {
    if (recorded.rating1 && recorded.rating2) {
      result.ratings = {recorded.rating1, recorded.rating2};
    }
    program::LogInfo("recorded", {{"game", result.game_id},
                                  {"rated", result.ratings[0] ? "yes" : "no"},
                                  {"rating1", result.ratings[0] ? result.ratings[0]->after : 0},
                                  {"rating2", result.ratings[1] ? result.ratings[1]->after : 0}});
    Report(std::move(result));
  });
}

void Server::Report(server_link::MatchResult result) {
  if (results_) results_(std::move(result));
}

}  // namespace game_server
