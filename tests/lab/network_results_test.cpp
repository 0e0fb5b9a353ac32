// The network's results on the lab's hub of three servers: hosts publish bursts of results
// while a hub server dies, and every host, one that joins late too, ends with the same table.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

#include "internal/network/connection.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"
#include "internal/server/game/result_stream.hpp"
#include "internal/store/database.hpp"
#include "internal/store/network_results.hpp"
#include "tests/lab/command.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kBurst = 150;  // results each of two hosts publishes

class NetworkResults : public e2e::E2eTest {
 protected:
  // A host of the lab as the test plays it: its connection to the hub, its database, and the
  // stream that publishes and applies its results, once started.
  struct Host {
    std::string name;
    std::string database;
    std::unique_ptr<network::Connection> connection;
    std::unique_ptr<game_server::ResultStream> stream;
  };

  void SetUp() override {
    E2eTest::SetUp();
    net_.emplace(state_folder(), std::vector<lab::HostSpec>{{"alpha"}, {"tilde"}, {"gamma"}},
                 QUARBEL_NETWORK_BIN);
    ASSERT_TRUE(net_->ok());
    // The test's own namespace reaches the hub over the bridge.
    ASSERT_EQ(lab::RunCommand({"ip", "addr", "add", "10.77.0.254/24", "dev", "quarbel-lab"}).status,
              0);
  }

  Host Make(const std::string& name) {
    Host host{name, state_folder() / (name + ".db"), nullptr, nullptr};
    network::Settings settings;
    settings.servers = network::ParseServerList(net_->HubUrls()).value;
    settings.credentials = network::ReadCredentials(net_->PasswordFile(name), name).value;
    settings.name = "test " + name;
    support::Result<std::unique_ptr<network::Connection>> opened =
        network::Connection::Open(io_, settings, {});
    EXPECT_FALSE(opened.error) << opened.error.Text();
    host.connection = std::move(opened.value);
    return host;
  }
  void Start(Host& host) {
    host.stream = std::make_unique<game_server::ResultStream>(
        host.connection->nats(), game_server::ResultStreamSettings{host.name, host.database},
        nullptr);
  }
  // `count` results of matches `host` ran against players of the others, in its outbox.
  void Queue(const Host& host, int count) {
    support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(host.database);
    ASSERT_FALSE(db.error) << db.error.Text();
    const char* foes[] = {"ann@alpha", "bob@tilde", "carl@gamma"};
    for (int i = 0; i < count; ++i) {
      std::string foe = foes[i % 3];
      if (store::HostOf(foe) == host.name) foe = "dora@gamma";
      const bool won = i % 3 != 1;
      ASSERT_FALSE(store::QueueOutgoing(
          *db.value, {.id = host.name + "-" + std::to_string(i),
                      .host = host.name,
                      .game_id = host.name + "-g" + std::to_string(i),
                      .player1 = {(i % 2 ? "eve@" : "fay@") + host.name, won ? 5 : 1},
                      .player2 = {foe, won ? 2 : 5},
                      .started_ms = 1'700'000'000'000 + i,
                      .ended_ms = 1'700'000'060'000 + i,
                      .winner = won ? 1 : 2,
                      .ending = "points",
                      .ticks = 900,
                      .rated = 1}));
    }
  }
  std::int64_t Applied(const Host& host) {
    support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(host.database);
    return db.error ? -1 : store::AppliedSequence(*db.value, game_server::kResultStream).value;
  }
  bool AwaitApplied(const std::vector<const Host*>& hosts, std::int64_t count,
                    std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
      if (std::all_of(hosts.begin(), hosts.end(),
                      [&](const Host* host) { return Applied(*host) >= count; })) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    for (const Host* host : hosts) ADD_FAILURE() << host->name << " applied " << Applied(*host);
    return false;
  }
  // The matches the host recorded, and the distinct result ids among them.
  std::pair<int, int> Matches(const Host& host) {
    support::Result<std::unique_ptr<store::Database>> db = store::Database::Open(host.database);
    support::Result<store::Statement> query =
        db.value->Prepare("SELECT count(*), count(DISTINCT result_id) FROM matches");
    EXPECT_FALSE(query.value.Next().error);
    return {static_cast<int>(query.value.Integer(0)), static_cast<int>(query.value.Integer(1))};
  }
  // `quarbel-lobby --top` on the host's database, its own players named as the others name
  // them, so that the tables of two hosts compare.
  std::string Top(const Host& host) {
    const lab::CommandResult top =
        lab::RunCommand({QUARBEL_LOBBY_BIN, "--db", host.database, "--top", "20"});
    EXPECT_EQ(top.status, 0) << top.output;
    std::istringstream lines(top.output);
    std::string line, out;
    while (std::getline(lines, line)) {
      if (line.starts_with("quarbel-lobby: ")) continue;  // which file it read
      // "1. eve@alpha 1532, 12 wins, 9 losses": the name is the second word.
      const std::size_t start = line.find(". ");
      const std::size_t end = line.find(' ', start + 2);
      if (start != std::string::npos && end != std::string::npos &&
          line.substr(start + 2, end - start - 2).find('@') == std::string::npos) {
        line.insert(end, "@" + host.name);
      }
      out += line + "\n";
    }
    return out;
  }

  std::optional<lab::Lab> net_;
  asio::io_context io_;
};

TEST_F(NetworkResults, AHubServerKilledInABurstLosesNoneAppliesNoneTwiceAndALateHostAgrees) {
  Host alpha = Make("alpha");
  Host tilde = Make("tilde");
  Queue(alpha, kBurst);
  Queue(tilde, kBurst);
  Start(alpha);
  Start(tilde);
  ASSERT_TRUE(AwaitApplied({&alpha}, 20, 20s));
  net_->KillHubServer(0);  // mid-burst, at once
  ASSERT_TRUE(AwaitApplied({&alpha, &tilde}, 2 * kBurst, 40s));
  // Every result once, under its own id, on both.
  const std::pair<int, int> all_once{2 * kBurst, 2 * kBurst};
  EXPECT_EQ(Matches(alpha), all_once);
  EXPECT_EQ(Matches(tilde), all_once);
  const std::string table = Top(alpha);
  EXPECT_EQ(Top(tilde), table);
  EXPECT_NE(table.find("Top "), std::string::npos) << table;

  // A host that joins afterwards catches up from the start and shows the same table.
  Host gamma = Make("gamma");
  Start(gamma);
  ASSERT_TRUE(AwaitApplied({&gamma}, 2 * kBurst, 30s));
  EXPECT_EQ(Matches(gamma), all_once);
  EXPECT_EQ(Top(gamma), table);

  // Under another host's name, the hub itself refuses alpha.
  jsCtx* js = nullptr;
  jsOptions options;
  jsOptions_Init(&options);
  options.Domain = "hub";
  ASSERT_EQ(natsConnection_JetStream(&js, alpha.connection->nats(), &options), NATS_OK);
  jsPubOptions publish;
  jsPubOptions_Init(&publish);
  publish.MaxWait = 1000;
  const std::string forged = R"({"id":"x"})";
  jsErrCode code = static_cast<jsErrCode>(0);
  EXPECT_NE(js_Publish(nullptr, js, game_server::ResultSubject("tilde").c_str(), forged.data(),
                       static_cast<int>(forged.size()), &publish, &code),
            NATS_OK);
  jsCtx_Destroy(js);
  for (Host* host : {&alpha, &tilde, &gamma}) host->stream.reset();
}

}  // namespace
