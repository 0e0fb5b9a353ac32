// The network's results on the lab's hub of three servers: hosts publish bursts of results
// while a hub server dies, and every host, one that joins late too, ends with the same table.
#include <gtest/gtest.h>
#include <nats/nats.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <chrono>
#include <memory>
#include <regex>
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
  // `quarbel-lobby --top` on the host's database, with the network's flags.
  std::string Top(const Host& host) {
    const lab::CommandResult top =
        lab::RunCommand({QUARBEL_LOBBY_BIN, "--db", host.database, "--network",
                         "nats://127.0.0.1:4222", "--host-name", host.name, "--top", "20"});
    EXPECT_EQ(top.status, 0) << top.output;
    std::istringstream lines(top.output);
    std::string line, out;
    while (std::getline(lines, line)) {
      if (!line.starts_with("quarbel-lobby: ")) out += line + "\n";  // not which file it read
    }
    return out;
  }
  // What the host's lobby, on its database and network, tells its player `name` when asked
  // "!top" and then "!me", line by line as the plain client shows them.
  std::pair<std::string, std::string> Ask(const Host& host, const std::string& name) {
    std::vector<std::string> argv{QUARBEL_LOBBY_BIN, "--db", host.database};
    for (const std::string& flag : net_->NetworkFlags(host.name)) argv.push_back(flag);
    e2e::PtyProcess lobby(net_->Server(host.name, argv));
    lobby.ReadStderrUntil("msg=\"network link up\"");
    e2e::PtyProcess client(
        {.argv = net_->In(host.name, {QUARBEL_CLIENT_BIN}), .echo = false, .map_newlines = false});
    client.ReadUntil("Please enter your username\n");
    client.Write(name + "\n");
    client.ReadUntil("lobby : Welcome back " + name + ": ");
    client.ReadUntil("\n");
    client.Write("chat !top\n");
    std::string top = client.ReadUntil("lobby : Top ");
    top = "lobby : Top " + client.ReadUntil("\n");
    std::smatch count;
    if (!std::regex_search(top, count, std::regex("Top ([0-9]+) of"))) return {top, {}};
    const int ranked = std::stoi(count[1]);
    for (int i = 0; i < ranked; ++i) top += client.ReadUntil("\n");
    client.Write("chat !me\n");
    client.ReadUntil("lobby : " + name + "@");
    return {top, name + "@" + client.ReadUntil("\n")};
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
  // Their lobbies tell the same "!top", and "!me" in the same form, each to a player of its own.
  const auto [alpha_top, ann_me] = Ask(alpha, "ann");
  const auto [tilde_top, bob_me] = Ask(tilde, "bob");
  EXPECT_EQ(alpha_top, tilde_top);
  EXPECT_NE(alpha_top.find(". ann@alpha "), std::string::npos) << alpha_top;
  EXPECT_NE(alpha_top.find(". bob@tilde "), std::string::npos) << alpha_top;
  EXPECT_TRUE(std::regex_match(ann_me, std::regex("ann@alpha: [0-9]+ wins?, [0-9]+ loss(es)?, "
                                                  "rating [0-9]+, rank [0-9]+ of [0-9]+\n")))
      << ann_me;
  EXPECT_TRUE(bob_me.starts_with("bob@tilde: ")) << bob_me;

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
