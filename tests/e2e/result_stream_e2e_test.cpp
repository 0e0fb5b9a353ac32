// The network's stream of results against a real nats-server with JetStream, in a private
// network: hosts publish their own results and apply everyone's in one order.
#include <nats/nats.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "internal/server/game/result_stream.hpp"
#include "internal/store/database.hpp"
#include "internal/store/network_results.hpp"
#include "tests/support/fd_capture.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace std::chrono_literals;

// One nats-server with JetStream, a user per host that may publish results only under its own
// host's name.
class StreamServer {
 public:
  explicit StreamServer(const e2e::TempFolder& folder) {
    const std::string config = folder / "nats.conf";
    std::ofstream(config) << "listen: 127.0.0.1:4222\n"
                          << "jetstream { store_dir: \"" << folder / "js"
                          << "\" }\n"
                          << "authorization { users: [\n"
                          << User("alpha") << User("tilde") << User("gamma") << "] }\n";
    server_ = std::make_unique<e2e::PtyProcess>(e2e::PtyOptions{
        .argv = {"/usr/sbin/nats-server", "-c", config}, .stderr_path = folder / "nats.log"});
  }

  // A connection as `host`, once the server takes it (within 5 s).
  natsConnection* Connect(const std::string& host) {
    const std::string url = "nats://" + host + ":" + host + "-pw@127.0.0.1:4222";
    const auto end = std::chrono::steady_clock::now() + 5s;
    natsConnection* connection = nullptr;
    while (std::chrono::steady_clock::now() < end) {
      if (natsConnection_ConnectTo(&connection, url.c_str()) == NATS_OK) break;
      connection = nullptr;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_NE(connection, nullptr) << "no connection to nats-server as " << host;
    connections_.push_back(connection);
    return connection;
  }

  ~StreamServer() {
    for (natsConnection* connection : connections_) natsConnection_Destroy(connection);
    server_.reset();
    nats_CloseAndWait(2000);
  }

 private:
  static std::string User(const std::string& host) {
    return "{ user: " + host + ", password: " + host + "-pw, permissions: { publish: [\"quarbel." +
           host + ".result\", \"$JS.API.>\", \"$JS.ACK.>\"], subscribe: [\"_INBOX.>\"] } }\n";
  }

  std::unique_ptr<e2e::PtyProcess> server_;
  std::vector<natsConnection*> connections_;
};

// `winner` beat `loser` 5-3, in a match the winner's host ran.
store::NetworkResult Beat(const std::string& winner, const std::string& loser,
                          const std::string& id) {
  return {.id = id,
          .host = std::string(store::HostOf(winner)),
          .game_id = "g-" + id,
          .player1 = {winner, 5},
          .player2 = {loser, 3},
          .started_ms = 1'700'000'000'000,
          .ended_ms = 1'700'000'060'000,
          .winner = 1,
          .ending = "points",
          .ticks = 1800,
          .rated = 1};
}

class ResultStreamTest : public e2e::E2eTest {
 protected:
  // A host: its database, and its stream once started.
  struct Host {
    std::string name;
    std::string database;
    std::unique_ptr<game_server::ResultStream> stream;
    std::mutex mu;
    std::vector<store::RecordedMatch> own;  // its own results, as applied
  };

  std::unique_ptr<Host> MakeHost(const std::string& name) {
    auto host = std::make_unique<Host>();
    host->name = name;
    host->database = folder_ / (name + ".db");
    return host;
  }
  void Start(Host& host, natsConnection* connection) {
    host.stream = std::make_unique<game_server::ResultStream>(
        connection, game_server::ResultStreamSettings{host.name, host.database, "", 1},
        [&host](std::vector<store::RecordedMatch> applied) {
          std::lock_guard<std::mutex> lock(host.mu);
          for (store::RecordedMatch& match : applied) host.own.push_back(std::move(match));
        });
  }
  // The host's database, as a second reader beside its stream's thread: on a loaded machine
  // that thread's transaction can outlast the busy timeout, so the open is tried for up to 10 s.
  // A database that stays shut fails the test by an exception, which unwinds to the server's
  // owner rather than leaving a null behind.
  std::unique_ptr<store::Database> Open(const Host& host) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(host.database);
      if (!db.error) return std::move(db.value);
      if (std::chrono::steady_clock::now() >= end) {
        ADD_FAILURE() << db.error.Text();
        throw std::runtime_error("cannot open " + host.database);
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  void Queue(Host& host, const store::NetworkResult& result) {
    ASSERT_FALSE(store::QueueOutgoing(*Open(host), result));
    if (host.stream) host.stream->Poke();
  }
  // Waits (up to 10 s) until the host has applied the stream through `sequence`.
  void AwaitApplied(const Host& host, std::int64_t sequence) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::int64_t applied = 0;
    while (std::chrono::steady_clock::now() < end) {
      applied = store::AppliedSequence(*Open(host), game_server::kResultStream).value;
      if (applied >= sequence) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(applied, sequence) << host.name;
  }
  int Matches(const Host& host) {
    std::unique_ptr<store::Database> db = Open(host);
    support::Result<store::Statement> query = db->Prepare("SELECT count(*) FROM matches");
    EXPECT_FALSE(query.value.Next().error);
    return static_cast<int>(query.value.Integer(0));
  }
  // Each player's standing as `host` shows it, by network name.
  std::vector<std::string> Standings(const Host& host) {
    std::unique_ptr<store::Database> db = Open(host);
    std::vector<std::string> lines;
    for (const char* player : {"ann@alpha", "bob@tilde", "carl@gamma"}) {
      const store::Standing s = store::StandingOf(*db, store::LocalName(player, host.name)).value;
      lines.push_back(std::string(player) + " " + std::to_string(s.rating.value_or(0)) + " " +
                      std::to_string(s.wins) + "-" + std::to_string(s.losses) + " #" +
                      std::to_string(s.rank));
    }
    return lines;
  }

  e2e::TempFolder folder_;
};

TEST_F(ResultStreamTest, HostsApplyEveryonesResultsInOneOrderAndOnceAcrossRestarts) {
  StreamServer nats(folder_);
  std::unique_ptr<Host> alpha = MakeHost("alpha");
  std::unique_ptr<Host> tilde = MakeHost("tilde");
  // Results wait in the outbox before there is any stream, as on a host cut off.
  Queue(*alpha, Beat("ann@alpha", "bob@tilde", "alpha-1"));
  Start(*alpha, nats.Connect("alpha"));
  // First in the stream, so that the ratings below are those of this order.
  AwaitApplied(*alpha, 1);
  Start(*tilde, nats.Connect("tilde"));
  Queue(*tilde, Beat("bob@tilde", "ann@alpha", "tilde-1"));
  Queue(*alpha, Beat("ann@alpha", "carl@gamma", "alpha-2"));
  Queue(*tilde, Beat("bob@tilde", "carl@gamma", "tilde-2"));
  AwaitApplied(*alpha, 4);
  AwaitApplied(*tilde, 4);
  EXPECT_EQ(Standings(*alpha), Standings(*tilde));
  EXPECT_EQ(Matches(*alpha), 4);
  {
    std::lock_guard<std::mutex> lock(alpha->mu);
    ASSERT_EQ(alpha->own.size(), 2u);  // its own two, with the ratings they moved
    EXPECT_EQ(alpha->own[0].match.player1.name, "ann");
    EXPECT_EQ(alpha->own[0].rating1->after, 1516);
  }

  // Tilde goes away; alpha plays on; tilde comes back and takes what it missed, once.
  tilde->stream.reset();
  Queue(*alpha, Beat("ann@alpha", "bob@tilde", "alpha-3"));
  AwaitApplied(*alpha, 5);
  Start(*tilde, nats.Connect("tilde"));
  AwaitApplied(*tilde, 5);
  EXPECT_EQ(Matches(*tilde), 5);
  // A host new to the network reads it all from the start.
  std::unique_ptr<Host> gamma = MakeHost("gamma");
  Start(*gamma, nats.Connect("gamma"));
  AwaitApplied(*gamma, 5);
  EXPECT_EQ(Standings(*gamma), Standings(*alpha));
  EXPECT_EQ(Standings(*tilde), Standings(*alpha));
  EXPECT_EQ(Matches(*gamma), 5);
  EXPECT_TRUE(store::OutgoingResults(*Open(*alpha), 10).value.empty());
}

TEST_F(ResultStreamTest, AResultForAnotherHostIsRefusedByNatsOrIgnoredAndLogged) {
  StreamServer nats(folder_);
  std::unique_ptr<Host> tilde = MakeHost("tilde");
  natsConnection* alpha = nats.Connect("alpha");
  jsCtx* js = nullptr;
  ASSERT_EQ(natsConnection_JetStream(&js, alpha, nullptr), NATS_OK);
  test_support::FdCapture log(STDERR_FILENO);
  Start(*tilde, nats.Connect("tilde"));
  const auto publish = [&](const std::string& subject, const store::NetworkResult& result) {
    const std::string body = store::EncodeResult(result);
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = 1000;
    options.MsgId = result.id.c_str();
    jsErrCode code = static_cast<jsErrCode>(0);
    return js_Publish(nullptr, js, subject.c_str(), body.data(), static_cast<int>(body.size()),
                      &options, &code);
  };
  // Tilde's own ready stream, made by its stream's first round.
  const auto made = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < made &&
         publish(game_server::ResultSubject("alpha"), Beat("ann@alpha", "bob@tilde", "a1")) !=
             NATS_OK) {
    std::this_thread::sleep_for(50ms);
  }
  // Under tilde's name: NATS itself refuses alpha.
  const natsStatus as_tilde =
      publish(game_server::ResultSubject("tilde"), Beat("bob@tilde", "ann@alpha", "t1"));
  // Under its own name, but for a match it did not run, or naming another host as its runner.
  store::NetworkResult others = Beat("carl@gamma", "bob@tilde", "a2");
  others.host = "alpha";
  const natsStatus not_run = publish(game_server::ResultSubject("alpha"), others);
  const natsStatus claimed =
      publish(game_server::ResultSubject("alpha"), Beat("bob@tilde", "ann@alpha", "a3"));
  AwaitApplied(*tilde, 3);
  tilde->stream.reset();
  const std::string logged = log.Finish();
  jsCtx_Destroy(js);

  EXPECT_NE(as_tilde, NATS_OK);
  EXPECT_EQ(not_run, NATS_OK);
  EXPECT_EQ(claimed, NATS_OK);
  EXPECT_EQ(Matches(*tilde), 1);  // alpha's own match alone
  EXPECT_EQ(store::StandingOf(*Open(*tilde), "bob").value.losses, 1);
  EXPECT_NE(logged.find("msg=\"result ignored\" sender=alpha sequence=2 why=\"a match the sender "
                        "did not run\""),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("msg=\"result ignored\" sender=alpha sequence=3 why=\"the result names "
                        "another host than its sender\""),
            std::string::npos)
      << logged;
}

}  // namespace
