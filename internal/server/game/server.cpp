/*
 * Runs the main thread's side of the game server, between the network, the shards' threads and the
 * database. A socket passes from Admit through an opening reader to Arrive, which either hands it
 * to the shard that its game is placed on or has it relayed to another host. What a shard gives
 * back crosses threads through the inbox to Take, which frees the placement and sends a result on
 * to Finished. From there it goes through the network's recorder, the local recorder or neither,
 * and ends in Report. The placement counts, announcements and unseated counts have no lock, so
 * they must be touched from the main thread alone.
 */
#include "internal/server/game/server.hpp"

#include <algorithm>
#include <array>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/network_recorder.hpp"
#include "internal/server/game/opening_reader.hpp"
#include "internal/server/game/recorder.hpp"
#include "internal/server/game/relays.hpp"
#include "internal/server/game/result_stream.hpp"
#include "internal/server/game/shard.hpp"
#include "internal/store/spool.hpp"

namespace game_server {
namespace {

// Bytes the system may hold for one player, about 3 s of records at 30 ticks per second: a
// player who stops reading fills it soon, and then its own queue, and is dropped.
constexpr int kSendBufferBytes = 32 * 1024;
// How long a result waits for its record before the lobby is told of it all the same.
constexpr std::chrono::seconds kRecordPatience{3};

}  // namespace

int ThreadsFor(const Options& options) {
  if (options.threads > 0) return options.threads;
  // hardware_concurrency may return 0 when the number of cores is unknown; at least one shard is
  // needed to place games on.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// The placements are sized by the same ThreadsFor as the shard loop below, because the index that
// Place returns is used directly on shards_.
Server::Server(asio::io_context& io, const Options& options)
    : io_(io),
      options_(options),
      listener_(io, kSendBufferBytes),
      placements_(static_cast<std::size_t>(ThreadsFor(options))),
      inbox_(io, [this](Vacated vacated) { Take(std::move(vacated)); }) {
  if (options.database) {
    database_ = std::make_unique<server_database::IoWorker>(io, *options.database);
    recorder_ = std::make_unique<Recorder>(*database_);
    // Needs recorder_, so it comes after the recorder is made.
    WriteSpooled(*options.database);
  }
  for (int i = 0; i < ThreadsFor(options); ++i) {
    // The shard calls this on its own thread, so it only sends to the inbox; Take then runs on the
    // main thread.
    shards_.push_back(std::make_unique<Shard>(
        options, [this](Vacated vacated) { inbox_.Send(std::move(vacated)); }));
  }
  support::Result<support::SocketOwners> owners = support::SocketOwners::Open();
  // Not fatal: without owners_, OwnerOf names no account, and connections are counted by address.
  if (owners.error) {
    program::LogError("no owner lookup, no seat of an owned name can be taken",
                      {{"error", owners.error.Text()}});
  } else {
    owners_ = std::move(owners.value);
  }
}

// Defined here, where Shard, Recorder and the others are complete types; the header only declares
// them, and unique_ptr cannot delete an incomplete type.
Server::~Server() = default;

void Server::Stop() {
  // The shards go first, so that nothing can be sent to the inbox after it is emptied. The loop no
  // longer runs, so the inbox has to be emptied by hand.
  shards_.clear();
  inbox_.TakeWhatCame();
}

support::Owner Server::OwnerOf(int fd) {
  if (!owners_) return std::nullopt;
  const support::Result<support::TcpEnds> ends = support::EndsOf(fd);
  if (ends.error) return std::nullopt;  // reset already: the shard's first read ends it
  const support::Result<support::PeerOwner> peer = owners_->OwnerOfPeer(ends.value);
  if (peer.error) {
    refusals_.Log(
        {program::LogLevel::kWarn, "owner lookup failed", {{"error", peer.error.Text()}}});
  }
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
  listener_.Start([this](asio::ip::tcp::socket socket) { Admit(std::move(socket)); });
}

void Server::Admit(asio::ip::tcp::socket socket) {
  const support::Owner owner = OwnerOf(socket.native_handle());
  std::string source;
  if (owner) {
    source = "uid:" + std::to_string(*owner);
  } else {
    asio::error_code error;
    // The peer may be gone already, and the overload without an error code would throw; such
    // connections share the source "unknown".
    const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
    source = error ? "unknown" : peer.address().to_string();
  }
  int& unseated = unseated_[source];
  // With a limit of 4, the fourth connection raises the count to 4 and the fifth is refused, until
  // one of the four sends its opening text or drops.
  if (unseated >= options_.account_connections) {
    refusals_.Log({program::LogLevel::kWarn, "too many connections", {{"source", source}}});
    return;  // the socket closes here
  }
  ++unseated;
  // Must run exactly once for each counted connection, on arrival or on drop: the entry is erased
  // at 0, so that the map does not grow with every address seen, and a further call would find
  // none.
  const auto seated_or_gone = [this, source] {
    const auto it = unseated_.find(source);
    if (--it->second == 0) unseated_.erase(it);
  };
  std::make_shared<OpeningReader>(
      std::move(socket), owner,
      OpeningReader::Events{.on_arrival =
                                [this, seated_or_gone](Arrival arrival) {
                                  // Lowered before the arrival is seated, so a player waiting for
                                  // an opponent no longer counts against the limit.
                                  seated_or_gone();
                                  Arrive(std::move(arrival));
                                },
                            .on_dropped = seated_or_gone},
      refusals_)
      ->Start();
}

void Server::UseLink(AnnouncedGames& games, ResultSink sink) {
  announced_ = &games;
  results_ = std::move(sink);
}

// A refusal does not end the connection here: its text travels with the arrival to a shard, whose
// session answers the player with it. Relayed arrivals skip both ways to Carry, so none is relayed
// a second time.
void Server::Arrive(Arrival arrival) {
  if (relays_ && !arrival.relayed) {
    // A name with '@' is another host's player, and comes only through its relay.
    if (!arrival.spectator && arrival.user_name.find('@') != std::string::npos) {
      arrival.refusal = "a name must not hold @ on a networked host";
    } else if (arrival.spectator && !Runs(arrival.game_id)) {
      return relays_->Carry(std::move(arrival), "any");
    }
  }
  if (announced_ && !arrival.spectator && arrival.refusal.empty()) {
    // A relayed arrival has no owner here: its host checked its account.
    const support::Result<pong::Side> seat =
        announced_->Admit(arrival.game_id, arrival.user_name, arrival.owner);
    if (seat.error) {
      arrival.refusal = seat.error.Text();
    } else {
      arrival.seat = seat.value;
      const server_link::Announcement* game = announced_->Find(arrival.game_id);
      if (relays_ && !arrival.relayed && game && !game->host.empty() && game->host != host_) {
        // The match runs on the inviter's host; this host's player plays it from here.
        return relays_->Carry(std::move(arrival), game->host);
      }
    }
  }
  // Place also counts the arrival, refused or not, and Take gives the count back through Vacate.
  // Both players of a game must reach the same shard to be paired.
  shards_[placements_.Place(arrival.game_id)]->HandOver(std::move(arrival));
}

bool Server::Runs(const std::string& game_id) const {
  return placements_.Holds(game_id);
}

void Server::UseNetwork(Network network) {
  host_ = network.host;
  relays_ = std::make_unique<Relays>(
      io_, host_, network.publish, [this](const std::string& game_id) { return Runs(game_id); },
      [this](Arrival arrival) { Arrive(std::move(arrival)); });
  // Relaying works without a database; results then go from Finished straight to Report.
  if (!database_) {
    program::LogError("no database, so no results reach the network");
    return;
  }
  // The first callback uses stream_, which is made last, so the recorder must not call it while
  // being constructed.
  network_recorder_ = std::make_unique<NetworkRecorder>(
      io_, *database_, host_, [this] { stream_->Poke(); },
      [this](match::MatchResult result) { Report(std::move(result)); });
  // The stream reports on its own thread; this inbox brings the matches to the main thread, where
  // the network recorder is used.
  applied_ = std::make_unique<Inbox<std::vector<store::RecordedMatch>>>(
      io_,
      [this](std::vector<store::RecordedMatch> matches) { network_recorder_->Applied(matches); });
  stream_ = std::make_unique<ResultStream>(
      network.connection,
      ResultStreamSettings{host_, *options_.database, network.domain, network.replicas},
      [this](std::vector<store::RecordedMatch> matches) { applied_->Send(std::move(matches)); });
}

std::vector<std::string> Server::NetworkSubjects() const {
  return relays_ ? relays_->Subjects() : std::vector<std::string>{};
}

void Server::FromNetwork(std::string_view subject, std::string_view data) {
  if (relays_) relays_->Take(subject, data);
}

void Server::Take(Vacated vacated) {
  // Done for every report, even one with neither result nor waiter, or the game would stay placed
  // here for good.
  placements_.Vacate(vacated.game_id, vacated.arrivals);
  if (vacated.result) return Finished(std::move(*vacated.result));
  if (vacated.waiter) WaiterGone(vacated.game_id, *vacated.waiter);
}

void Server::WaiterGone(const std::string& game_id, const Vacated::Waiter& waiter) {
  const server_link::Announcement* game = announced_ ? announced_->Find(game_id) : nullptr;
  if (!game) return;
  // A player who merely left frees the seat and the game stays announced; only a wait that timed
  // out ends it.
  if (!waiter.timed_out) return announced_->Unseat(game_id, waiter.side);
  // Nobody wins: a player who came early, before its game was started in the lobby, must not
  // win by the other's absence.
  match::MatchResult unplayed;
  unplayed.game_id = game_id;
  unplayed.names = {game->seats[0].name, game->seats[1].name};
  unplayed.ending = match::Ending::kTimeout;
  unplayed.started = waiter.since;
  unplayed.ended = std::chrono::system_clock::now();
  Finished(std::move(unplayed));
}

void Server::Finished(match::MatchResult result) {
  // Owners come only with the lobby's announcement; without it every name plays as a guest.
  std::array<server_link::Seat, 2> seats;
  // The seats are copied before Forget drops the announcement that they are read from.
  if (const server_link::Announcement* game =
          announced_ ? announced_->Find(result.game_id) : nullptr) {
    seats = game->seats;
  }
  if (announced_) announced_->Forget(result.game_id);
  if (network_recorder_) return network_recorder_->Record(std::move(result), seats);
  if (!recorder_) return Report(std::move(result));
  store::MatchRecord record = RecordOf(result, seats);
  // A disk that is full or gone keeps the record waiting, not the lobby: past a short wait the
  // result is told as it is, without the ratings that only its record gives.
  struct Telling {
    // Shared by the timer and the record's callback; whichever comes first sets told and reports,
    // and the other does not.
    explicit Telling(asio::io_context& io) : patience(io) {}
    asio::steady_timer patience;
    bool told = false;
  };
  const auto telling = std::make_shared<Telling>(io_);
  telling->patience.expires_after(kRecordPatience);
  telling->patience.async_wait([this, telling, result](const asio::error_code& error) {
    // Cancelling sets the error, but a timer that has already expired may have its handler queued
    // with no error; told covers that case.
    if (error || std::exchange(telling->told, true)) return;
    program::LogWarn("told unrecorded", {{"game", result.game_id}, {"why", "the database waits"}});
    Report(result);
  });
  // A record written after 1 s cancels the timer and is told with its ratings. One written after 5
  // s is only logged, since the result went out unrated at 3 s.
  recorder_->Record(std::move(record), [this, telling, result = std::move(result)](
                                           const store::RecordedMatch& recorded) mutable {
    telling->patience.cancel();
    if (recorded.rating1 && recorded.rating2) {
      result.ratings = {recorded.rating1, recorded.rating2};
    }
    program::LogInfo("recorded", {{"game", result.game_id},
                                  {"rated", result.ratings[0] ? "yes" : "no"},
                                  {"rating1", result.ratings[0] ? result.ratings[0]->after : 0},
                                  {"rating2", result.ratings[1] ? result.ratings[1]->after : 0}});
    if (!std::exchange(telling->told, true)) Report(std::move(result));
  });
}

void Server::WriteSpooled(const std::string& database) {
  std::size_t skipped = 0;
  std::vector<store::MatchRecord> spooled = store::TakeSpool(database, skipped);
  // Unreadable entries are logged even when no record could be read.
  if (spooled.empty() && skipped == 0) return;
  program::LogInfo(
      "spooled results",
      {{"path", store::SpoolPath(database)}, {"count", spooled.size()}, {"unreadable", skipped}});
  // Their matches ended before the stop; the lobby heard of them then, or will not now.
  for (store::MatchRecord& record : spooled) {
    recorder_->Record(std::move(record), [](const store::RecordedMatch& recorded) {
      program::LogInfo("recorded", {{"game", recorded.match.game_id}, {"spooled", "yes"}});
    });
  }
}

void Server::Report(match::MatchResult result) {
  // Until UseLink gives a sink, results end here untold.
  if (results_) results_(std::move(result));
}

}  // namespace game_server
