// The lab itself and the network's connection owner, on real nats-servers: hosts reach the hub
// only through their own links, which can be cut and delayed; a connection delivers messages
// on its loop, speaks only for its own host, and outlives the loss of a hub server.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <optional>

#include "internal/network/connection.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"
#include "tests/lab/command.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/harness.hpp"

namespace {

using namespace std::chrono_literals;

class Lab : public e2e::E2eTest {};

// How long a TCP connect from `host` to the hub's client port takes, or nullopt when it fails.
std::optional<std::chrono::milliseconds> ConnectTime(const lab::Lab& net, std::string_view host) {
  const auto start = std::chrono::steady_clock::now();
  const lab::CommandResult dial = lab::RunCommand(
      net.In(host, {"timeout", "1", "bash", "-c", "exec 3<>/dev/tcp/10.77.0.1/4222"}));
  if (dial.status != 0) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

TEST_F(Lab, LinksAreCutHealedAndDelayed) {
  lab::Lab net(state_folder(), {{"tilde", 0ms}, {"sdf", 50ms}}, QUARBEL_NETWORK_BIN);
  ASSERT_TRUE(net.ok());
  const auto plain = ConnectTime(net, "tilde");
  const auto delayed = ConnectTime(net, "sdf");
  ASSERT_TRUE(plain && delayed);
  // A connect is one round trip: 50 ms each way, far above the plain link's.
  EXPECT_GE(delayed->count(), 100);
  EXPECT_LT(*plain, *delayed);
  net.Cut("tilde");
  EXPECT_FALSE(ConnectTime(net, "tilde"));
  EXPECT_TRUE(ConnectTime(net, "sdf"));
  net.Heal("tilde");
  EXPECT_TRUE(ConnectTime(net, "tilde"));
}

// A host's connection to the hub, run on a loop of the test's own: what it hears is kept.
struct Peer {
  Peer(const lab::Lab& net, const std::string& host, const std::string& urls) {
    network::Settings settings;
    settings.servers = network::ParseServerList(urls).value;
    settings.credentials = network::ReadCredentials(net.PasswordFile(host), host).value;
    settings.name = "lab " + host;
    auto opened = network::Connection::Open(
        io, settings,
        {.message = [this](network::Message m) { heard.push_back(m.subject + " " + m.data); },
         .link = [this](bool up) { links.push_back(up); }});
    EXPECT_FALSE(opened.error) << opened.error.Text();
    connection = std::move(opened.value);
  }
  // Runs the loop until `done` or the time is up.
  bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      io.run_for(20ms);
      io.restart();
    }
    return true;
  }

  asio::io_context io;
  std::vector<std::string> heard;
  std::vector<bool> links;
  std::unique_ptr<network::Connection> connection;
};

TEST_F(Lab, HostsHearEachOtherSpeakOnlyForThemselvesAndOutliveAHubServer) {
  lab::Lab net(state_folder(), {{"tilde", 0ms}, {"sdf", 0ms}}, QUARBEL_NETWORK_BIN);
  ASSERT_TRUE(net.ok());
  // The test's own namespace reaches the hub over the bridge.
  ASSERT_EQ(lab::RunCommand({"ip", "addr", "add", "10.77.0.254/24", "dev", "quarbel-lab"}).status,
            0);
  Peer tilde(net, "tilde", "nats://10.77.0.1:4222");
  Peer sdf(net, "sdf", net.HubUrls());
  ASSERT_TRUE(tilde.connection && sdf.connection);
  ASSERT_TRUE(tilde.RunUntil([&] { return tilde.connection->up(); }));
  ASSERT_TRUE(sdf.RunUntil([&] { return sdf.connection->up(); }));
  ASSERT_FALSE(sdf.connection->Subscribe("quarbel.>"));
  // A subscription reaches the other servers of the cluster a moment after it is made.
  ASSERT_TRUE(sdf.RunUntil([&] {
    EXPECT_FALSE(tilde.connection->Publish("quarbel.tilde.lobby", "hello"));
    tilde.io.poll();
    return !sdf.heard.empty();
  }));
  EXPECT_EQ(sdf.heard.front(), "quarbel.tilde.lobby hello");

  sdf.heard.clear();
  // Refused by the hub, though the library reports the publish made.
  EXPECT_FALSE(tilde.connection->Publish("quarbel.sdf.lobby", "forged"));
  EXPECT_FALSE(tilde.connection->Publish("quarbel.tilde.lobby", "after"));
  const auto heard_after = [&] {
    return std::find(sdf.heard.begin(), sdf.heard.end(), "quarbel.tilde.lobby after") !=
           sdf.heard.end();
  };
  ASSERT_TRUE(sdf.RunUntil(heard_after));
  for (const std::string& heard : sdf.heard) EXPECT_EQ(heard.find("forged"), std::string::npos);

  // tilde was given hub-1 alone and learned the others from the cluster.
  net.KillHubServer(0);
  ASSERT_TRUE(tilde.RunUntil([&] { return tilde.links.size() >= 3; }, 10s));
  EXPECT_EQ(tilde.links, (std::vector<bool>{true, false, true}));
  sdf.heard.clear();
  ASSERT_TRUE(sdf.RunUntil(
      [&] {
        EXPECT_FALSE(tilde.connection->Publish("quarbel.tilde.lobby", "again"));
        tilde.io.poll();
        return !sdf.heard.empty();
      },
      10s));
  EXPECT_EQ(sdf.heard.front(), "quarbel.tilde.lobby again");
}

}  // namespace
