// The network's stream of results: 10,000 results published by two hosts through a
// three-server JetStream cluster (three replicas) and applied by every host, and a third host
// that joins afterwards and catches up from the start. Beside it, a floor in the same run: the
// same number of messages of the same size published one at a time into a stream of its own
// and fetched back in the same batches, with no database.
//
//   results_stream [--results 10000]
//
// Prints the rates and whether every host's ratings came out the same. Runs in a private
// network namespace of its own; every wait is bounded.
#include <nats/nats.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/server/game/result_stream.hpp"
#include "internal/store/database.hpp"
#include "internal/store/network_results.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/temp_folder.hpp"

// posix_spawn takes the environment explicitly, so the servers inherit this process's own through
// it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kBound = 120s;  // the longest any phase may take

// Exit status 2 marks a run that could not be completed, distinct from the 1 that main returns
// when the hosts' ratings differ.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "results_stream: %s\n", what.c_str());
  std::exit(2);
}

// Keeps the fraction, so 2500 ms gives 2.5 and the rates divided by it are not rounded to whole
// seconds.
double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Three clustered nats-servers with JetStream on loopback, killed at the end.
class Cluster {
 public:
  // Returns as soon as the processes are spawned, without waiting for them to listen or form a
  // cluster; Connect and the stream creation in MeasureFloor retry for that reason.
  explicit Cluster(const e2e::TempFolder& folder) {
    for (int i = 0; i < 3; ++i) {
      const std::string name = "n" + std::to_string(i + 1);
      const std::string config = folder / (name + ".conf");
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the server reads it. Server i listens for clients on 4222 + i and for its peers on 6222 +
      // i, which gives 4222 to 4224 and 6222 to 6224.
      std::ofstream(config) << "server_name: " << name << "\nlisten: 127.0.0.1:" << 4222 + i
                            << "\njetstream { store_dir: \"" << folder / name << "\" }\n"
                            << "cluster { name: bench, listen: 127.0.0.1:" << 6222 + i
                            << ", routes: [nats-route://127.0.0.1:6222, "
                               "nats-route://127.0.0.1:6223, nats-route://127.0.0.1:6224] }\n";
      const std::string log = folder / (name + ".log");
      std::vector<std::string> argv = {"/usr/sbin/nats-server", "-c", config, "-l", log};
      // These pointers lead into the strings of argv, which must stay unchanged until the spawn;
      // the null added below ends the list.
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      pid_t pid = -1;
      if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
        Die("cannot start nats-server");
      }
      pids_.push_back(pid);
    }
  }
  // Signals all the servers before waiting for the first, so they shut down side by side, and
  // reaps each so that none is left a zombie.
  ~Cluster() {
    for (pid_t pid : pids_) ::kill(pid, SIGTERM);
    for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

// Retries for up to ten seconds because the server may not be listening yet. Each call makes a
// separate connection, which the caller must destroy.
natsConnection* Connect() {
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    natsConnection* connection = nullptr;
    if (natsConnection_ConnectTo(&connection, "nats://127.0.0.1:4222") == NATS_OK) {
      return connection;
    }
    std::this_thread::sleep_for(20ms);
  }
  Die("no connection to the cluster");
}

std::unique_ptr<store::Database> Open(const std::string& path) {
  support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(path);
  if (db.error) Die(db.error.Text());
  return std::move(db.value);
}

// Opens the database afresh for each reading; the temporary handle lives until the end of the
// statement, long enough for the value to be read.
std::int64_t Applied(const std::string& path) {
  return store::AppliedSequence(*Open(path), game_server::kResultStream).value;
}

// Waits until every database has applied `count`; the time it took, or a failure.
Clock::duration AwaitApplied(const std::vector<std::string>& paths, std::int64_t count,
                             Clock::time_point since) {
  // Time runs from the caller's `since`, not from this call, so the work of starting the streams
  // is counted too.
  while (Clock::now() - since < kBound) {
    bool all = true;
    // Once one database is found short, the rest are not opened in this round.
    for (const std::string& path : paths) all = all && Applied(path) >= count;
    if (all) return Clock::now() - since;
    std::this_thread::sleep_for(10ms);
  }
  Die("the results were not all applied in time");
}

// The first index is the host's index in kHosts: row 0 belongs to alpha, row 1 to tilde.
const char* const kPlayers[][4] = {{"ann", "ada", "abe", "amy"}, {"bob", "bea", "ben", "bo"}};
const char* const kHosts[] = {"alpha", "tilde"};

// `count` results of matches `host_index` ran, queued in its database's outbox.
void Fill(const std::string& path, int host_index, int count, std::mt19937& random) {
  // One transaction spans the whole loop, so the results are committed together at the end rather
  // than one by one.
  std::unique_ptr<store::Database> db = Open(path);
  support::Result<store::Transaction> transaction = store::Transaction::Begin(*db);
  const std::string host = kHosts[host_index];
  for (int i = 0; i < count; ++i) {
    const std::string mine = kPlayers[host_index][random() % 4];
    // The name and the host are drawn separately, so an opponent such as bob@alpha can occur
    // although bob is in tilde's row.
    const std::string other = kPlayers[random() % 2][random() % 4];
    const std::string other_host = kHosts[random() % 2];
    std::string theirs = other + "@" + other_host;
    // Nobody may play themselves: if alpha draws ann against ann@alpha, the opponent becomes
    // zed@tilde.
    if (theirs == mine + "@" + host) theirs = "zed@" + std::string(kHosts[1 - host_index]);
    const bool first_wins = random() % 2 == 0;
    // The host's name in the id keeps the two outboxes apart: alpha-0 and tilde-0 are different
    // results.
    const store::NetworkResult result{.id = host + "-" + std::to_string(i),
                                      .host = host,
                                      .game_id = host + "-g" + std::to_string(i),
                                      .player1 = {mine + "@" + host, first_wins ? 5 : 2},
                                      .player2 = {theirs, first_wins ? 3 : 5},
                                      .started_ms = 1'700'000'000'000,
                                      .ended_ms = 1'700'000'060'000,
                                      .winner = first_wins ? 1 : 2,
                                      .ending = "points",
                                      .ticks = 1800,
                                      .rated = 1};
    if (support::Error error = store::QueueOutgoing(*db, result)) Die(error.Text());
  }
  if (support::Error error = transaction.value.Commit()) Die(error.Text());
}

// Every rated name with its rating, wins and losses, by network name.
std::vector<std::string> Ratings(const std::string& path, const std::string& host) {
  std::vector<std::string> lines;
  for (const store::Standing& s : store::Top(*Open(path), 1000).value) {
    // A host's own players may be stored without a host part, so ann in alpha's database becomes
    // ann@alpha, the form the other hosts hold. Fill can produce at most 18 distinct names, well
    // under the limit of 1000.
    const std::string name = s.name.find('@') == std::string::npos ? s.name + "@" + host : s.name;
    lines.push_back(name + " " + std::to_string(*s.rating) + " " + std::to_string(s.wins) + "-" +
                    std::to_string(s.losses));
  }
  // Sorting by text makes the lists comparable whatever order Top gives to each host's rows.
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct Floor {
  double publish_per_s = 0;
  double fetch_per_s = 0;
};

// The same count and size of messages through a stream of its own, with no database.
Floor MeasureFloor(natsConnection* connection, int count, const std::string& body) {
  jsCtx* js = nullptr;
  natsConnection_JetStream(&js, connection, nullptr);
  jsStreamConfig config;
  jsStreamConfig_Init(&config);
  const char* subjects[] = {"floor.*.result"};
  config.Name = "FLOOR";
  config.Subjects = subjects;
  config.SubjectsLen = 1;
  config.Replicas = 3;
  config.Storage = js_FileStorage;
  jsErrCode code = static_cast<jsErrCode>(0);
  const auto made = Clock::now();
  // A cluster that has just started may not yet be able to place three replicas, so creation is
  // tried again for up to 20 seconds.
  while (js_AddStream(nullptr, js, &config, nullptr, &code) != NATS_OK) {
    if (Clock::now() - made > 20s) Die("no floor stream");
    std::this_thread::sleep_for(100ms);
  }
  Floor floor;
  auto start = Clock::now();
  for (int i = 0; i < count; ++i) {
    const std::string id = "floor-" + std::to_string(i);
    jsPubOptions options;
    jsPubOptions_Init(&options);
    // JetStream drops a repeated message id within its duplicate window, so each message gets its
    // own.
    options.MsgId = id.c_str();
    options.MaxWait = 2000;
    // The call waits for the stream's acknowledgement, so the next message is not sent until this
    // one is stored.
    if (js_Publish(nullptr, js, i % 2 ? "floor.alpha.result" : "floor.tilde.result", body.data(),
                   static_cast<int>(body.size()), &options, &code) != NATS_OK) {
      Die("floor publish failed");
    }
  }
  floor.publish_per_s = count / Seconds(Clock::now() - start);
  jsSubOptions so;
  jsSubOptions_Init(&so);
  so.Stream = "FLOOR";
  so.Config.AckPolicy = js_AckExplicit;
  so.Config.DeliverPolicy = js_DeliverAll;
  natsSubscription* sub = nullptr;
  // With no durable name the consumer is ephemeral, and it starts from the first message.
  if (js_PullSubscribe(&sub, js, "floor.*.result", nullptr, nullptr, &so, &code) != NATS_OK) {
    Die("no floor consumer");
  }
  // The clock restarts here, leaving the creation of the consumer out of the fetch rate.
  start = Clock::now();
  int taken = 0;
  while (taken < count && Clock::now() - start < kBound) {
    natsMsgList list{};
    // Waits at most 100 ms for a batch; a fetch that fails or times out is tried again until
    // kBound runs out.
    if (natsSubscription_Fetch(&list, sub, game_server::ResultStream::kBatch, 100, &code) !=
        NATS_OK) {
      continue;
    }
    for (int i = 0; i < list.Count; ++i) {
      jsMsgMetaData* meta = nullptr;
      natsMsg_GetMetaData(&meta, list.Msgs[i]);
      jsMsgMetaData_Destroy(meta);
      natsMsg_Ack(list.Msgs[i], nullptr);
    }
    taken += list.Count;
    natsMsgList_Destroy(&list);
  }
  // Divides what was really taken, so the rate still holds if the time limit ended the loop early.
  floor.fetch_per_s = taken / Seconds(Clock::now() - start);
  natsSubscription_Destroy(sub);
  jsCtx_Destroy(js);
  return floor;
}

}  // namespace

int main(int argc, char** argv) {
  int results = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--results") == 0) results = std::atoi(argv[i + 1]);
  }
  // Text that is not a number reads as 0 and is refused here. At least 2 are needed so that each
  // host's half holds one result.
  if (results < 2 || results > 1'000'000) Die("--results takes 2 to 1000000");
  // Comes before the cluster because the servers use fixed loopback ports, which must be free in
  // the namespace.
  if (std::string why = e2e::EnterPrivateNetwork(); !why.empty()) Die(why);
  // Declared before the cluster so that it is destroyed after it, once the servers writing into it
  // have stopped.
  e2e::TempFolder folder;
  Cluster cluster(folder);
  natsConnection* alpha = Connect();
  natsConnection* tilde = Connect();
  natsConnection* gamma = Connect();
  natsConnection* raw = Connect();

  // A fixed seed, with one generator passed through both fills, gives the same matches on every
  // run of the same size.
  std::mt19937 random(7);
  const std::string paths[] = {folder / "alpha.db", folder / "tilde.db", folder / "gamma.db"};
  Fill(paths[0], 0, results / 2, random);
  // Takes the remainder, so an odd total still adds up: 5 becomes 2 and 3.
  Fill(paths[1], 1, results - results / 2, random);
  // A real message body, read while alpha's outbox is still full, sets the size of the floor's
  // messages.
  const std::string body = store::OutgoingResults(*Open(paths[0]), 1).value.at(0).body;

  // Runs before any ResultStream exists, so the two measurements do not compete for the cluster.
  const Floor floor = MeasureFloor(raw, results, body);

  // Both hosts publish what their outboxes hold and apply everything, each other's included.
  const auto started = Clock::now();
  {
    game_server::ResultStream one(alpha, {"alpha", paths[0], "", 3}, nullptr);
    game_server::ResultStream two(tilde, {"tilde", paths[1], "", 3}, nullptr);
    const Clock::duration both = AwaitApplied({paths[0], paths[1]}, results, started);
    std::printf("published and applied on two hosts: %d results in %.2f s (%.0f/s)\n", results,
                Seconds(both), results / Seconds(both));
  }
  // A host new to the network catches up from the first result.
  const auto joined = Clock::now();
  {
    // The first two streams ended with their block, so gamma catches up from the cluster alone.
    game_server::ResultStream late(gamma, {"gamma", paths[2], "", 3}, nullptr);
    const Clock::duration caught = AwaitApplied({paths[2]}, results, joined);
    std::printf("applied by a host that joined late: %d results in %.2f s (%.0f/s)\n", results,
                Seconds(caught), results / Seconds(caught));
  }
  std::printf("floor, the same messages without a database: published %.0f/s, fetched %.0f/s\n",
              floor.publish_per_s, floor.fetch_per_s);
  const std::vector<std::string> on_alpha = Ratings(paths[0], "alpha");
  const bool same =
      on_alpha == Ratings(paths[1], "tilde") && on_alpha == Ratings(paths[2], "gamma");
  std::printf("ratings of %zu players identical on all three hosts: %s\n", on_alpha.size(),
              same ? "yes" : "NO");
  // The streams that used these connections are already gone, and the servers still run until the
  // cluster is destroyed on return.
  for (natsConnection* c : {alpha, tilde, gamma, raw}) natsConnection_Destroy(c);
  return same ? 0 : 1;
}
