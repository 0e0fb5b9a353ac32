#pragma once

#include <nats/nats.h>

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "internal/program/host_port.hpp"
#include "internal/program/listener.hpp"
#include "internal/program/log_throttle.hpp"
#include "internal/server/game/announced_games.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/inbox.hpp"
#include "internal/server/game/options.hpp"
#include "internal/server/game/placement.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/store/history.hpp"
#include "internal/support/error.hpp"
#include "internal/support/socket_owners.hpp"

namespace game_server {

class NetworkRecorder;
class Recorder;
class Relays;
class ResultStream;
class Shard;

}  // namespace game_server

namespace server_database {
class IoWorker;
}

namespace game_server {

// The game server. Its main thread accepts connections and reads their opening texts, then
// hands each to the shard of its game, where the game's players are paired and its match
// runs; matches never share state, so each shard runs its own on a thread of its own. What
// the shards report comes back to the main thread: every match's result leaves from here.
// With the lobby's link, only announced players are seated, each on its announced side. With
// a database, each result is recorded, with the ratings it moves, before it is told.
class Server {
 public:
  // Where the result of each finished match goes: the one place a result leaves the server.
  using ResultSink = std::function<void(match::MatchResult)>;

  Server(asio::io_context& io, const Options& options);
  ~Server();

  // Seats only the players of `games` from now on, and hands every result to `sink`. Both are
  // used on the main thread only.
  void UseLink(AnnouncedGames& games, ResultSink sink);

  // What a game server of a network is given: its host's name, the connection to the network
  // (owned by the caller, outliving the server) and how to publish on it.
  struct Network {
    std::string host;
    natsConnection* connection = nullptr;
    std::string domain;  // the JetStream domain of the results' stream
    int replicas = 3;
    std::function<void(const std::string& subject, std::string_view data)> publish;
  };
  // From now on: a connection to a match of another host is relayed there, one from another
  // host joins a match here, and results go through the network's stream of results.
  void UseNetwork(Network network);
  // The subjects the network must deliver here, and a message on one of them.
  std::vector<std::string> NetworkSubjects() const;
  void FromNetwork(std::string_view subject, std::string_view data);

  // Binds the listening socket; the error says why not (say, the port is in use).
  support::Error Listen(const program::HostPort& at);
  void Start();
  // Once the loop has stopped, and while what it reports to is still there: the shards stop,
  // and the results of matches that ended meanwhile, which are on their way here, are taken,
  // so that they are recorded or spooled with the rest rather than lost.
  void Stop();

 private:
  // A new connection: read its opening text, unless its account holds its most unseated ones.
  void Admit(asio::ip::tcp::socket socket);
  void Arrive(Arrival arrival);
  void Take(Vacated vacated);
  // A waiting player went, or gave up; with the link, a game given up ends unplayed.
  void WaiterGone(const std::string& game_id, const Vacated::Waiter& waiter);
  // The local account of a connection's peer, when the kernel names one, and the source its
  // connections are counted by ("uid:1000", or the address of a guest).
  support::Owner OwnerOf(int fd);
  // Every result comes here: recorded when there is a database, then handed to the sink.
  void Finished(match::MatchResult result);
  void Report(match::MatchResult result);
  // Writes the records that a stop left in the spool beside `database`.
  void WriteSpooled(const std::string& database);
  // Whether a match of `game_id` is held here.
  bool Runs(const std::string& game_id) const;

  asio::io_context& io_;
  const Options options_;
  program::Listener listener_;
  Placements placements_;
  AnnouncedGames* announced_ = nullptr;          // with the link only
  std::optional<support::SocketOwners> owners_;  // none when the kernel offers no sock_diag
  // Connections whose opening text is still to come, per source, only when above 0.
  std::unordered_map<std::string, int> unseated_;
  program::LogThrottle refusals_;  // of the main thread
  ResultSink results_;
  Inbox<Vacated> inbox_;
  // None without a database; made before what uses it, so it outlives them.
  std::unique_ptr<server_database::IoWorker> database_;
  std::unique_ptr<Recorder> recorder_;
  // With a network only.
  std::string host_;
  std::unique_ptr<Relays> relays_;
  std::unique_ptr<NetworkRecorder> network_recorder_;
  std::unique_ptr<Inbox<std::vector<store::RecordedMatch>>> applied_;
  std::unique_ptr<ResultStream> stream_;  // after what it reports to
  // Last, so that they stop before what they report to goes.
  std::vector<std::unique_ptr<Shard>> shards_;
};

// The threads that `options` asks for: one per core unless a number is given.
int ThreadsFor(const Options& options);

}  // namespace game_server
