#pragma once

#include <nats/nats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/network/subjects.hpp"
#include "internal/store/history.hpp"
#include "internal/support/channel.hpp"

namespace store {
class Database;
}

namespace game_server {

// The network's one stream of results, replicated on the hub's cluster: every host publishes
// the results of the matches it ran, and applies the whole stream, in order, to its own
// database, so every host has the same ratings.
inline constexpr const char* kResultStream = network::kResultStreamName.data();
// The subject a host publishes its results on; only that host's NATS user may.
std::string ResultSubject(std::string_view host);
// The host a result's subject names, or empty when it names none.
std::string_view SenderOf(std::string_view subject);

struct ResultStreamSettings {
  std::string host;      // this host's name in the network
  std::string database;  // the host's database
  // The JetStream domain that holds the stream (the hub's); empty for the connection's own.
  std::string domain{network::kJetStreamDomain};
  int replicas = 3;  // copies of the stream the cluster keeps
};

// On a thread of its own, with a database connection of its own: publishes the results that
// wait in the database's outbox, oldest first, each under its result id (so a retry after a
// lost answer is taken once), and applies the stream from the sequence the database has. Any
// failure (no network, no quorum, a database that is busy) is logged once and tried again; the
// outbox keeps what is not published meanwhile, across restarts too.
class ResultStream {
 public:
  // Runs on the stream's thread with the results of this host's own matches as applied, in
  // stream order, with the ratings they moved.
  using OnApplied = std::function<void(std::vector<store::RecordedMatch>)>;

  static constexpr int kBatch = 256;                    // messages applied in one transaction
  static constexpr std::int64_t kFetchWaitMs = 100;     // how long a fetch waits for messages
  static constexpr std::int64_t kPublishWaitMs = 2000;  // for the stream's answer to a publish

  // `connection` stays the caller's and must outlive the stream.
  ResultStream(natsConnection* connection, ResultStreamSettings settings, OnApplied on_applied);
  ResultStream(const ResultStream&) = delete;
  ResultStream& operator=(const ResultStream&) = delete;
  ~ResultStream();

  // New results wait in the outbox: publish them now rather than at the next round.
  void Poke() { pokes_.SendFor(true, std::chrono::milliseconds(0)); }

 private:
  void Loop();
  bool Ready();
  // Publishes a batch of the outbox; true when all of it went, so more may wait.
  bool Publish(store::Database& db);
  // Applies what the stream has; waits for it a while unless `hurry`.
  void Apply(store::Database& db, bool hurry);
  void Subscribe(store::Database& db);
  void Unsubscribe();
  void Fault(const std::string& what, natsStatus status, bool& flag);

  natsConnection* const connection_;
  const ResultStreamSettings settings_;
  const OnApplied on_applied_;
  support::Channel<bool> pokes_{1};
  std::atomic<bool> stopping_ = false;

  // The stream thread's own.
  jsCtx* js_ = nullptr;
  natsSubscription* subscription_ = nullptr;
  bool stream_made_ = false;
  bool publish_failing_ = false;
  bool fetch_failing_ = false;
  bool stream_failing_ = false;
  bool database_failing_ = false;
  std::int64_t quiet_rounds_ = 0;

  std::thread thread_;  // last, so that it starts once the rest is made
};

}  // namespace game_server
