// Hub traffic benchmark: labs of 2, 4 and 8 hosts (tests/lab), each host with its lobby and
// --players players joining at once, all sockets of this process. Reports the messages and
// bytes the hub's three servers took in and sent out for the joins (from their /varz), beside
// the joins themselves, so that one sees the traffic grow with hosts x changes (each change
// goes into the hub once and out once to each other host), not with players squared; and,
// apart, what the hosts' beats cost per second with nobody joining. Run as root (namespaces).
//
//   network_traffic [--players 300] [--hosts 2,4,8]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_players.hpp"
#include "tests/lab/command.hpp"
#include "tests/support/private_network.hpp"

namespace {

using namespace std::chrono_literals;

struct Counters {
  long long in_msgs = 0, out_msgs = 0, in_bytes = 0, out_bytes = 0;
};

long long Field(const std::string& json, const std::string& key) {
  const auto at = json.find("\"" + key + "\":");
  return at == std::string::npos ? 0 : std::atoll(json.c_str() + at + key.size() + 3);
}

// The three hub servers' counters, summed.
Counters HubCounters(const lab::Lab& net) {
  Counters sum;
  for (int i = 0; i < 3; ++i) {
    const std::string url = "http://127.0.0.1:" + std::to_string(8222 + i) + "/varz";
    const std::string varz = lab::RunCommand(net.In("hub", {"curl", "-s", "-m", "2", url})).output;
    sum.in_msgs += Field(varz, "in_msgs");
    sum.out_msgs += Field(varz, "out_msgs");
    sum.in_bytes += Field(varz, "in_bytes");
    sum.out_bytes += Field(varz, "out_bytes");
  }
  return sum;
}

Counters Minus(const Counters& a, const Counters& b) {
  return {a.in_msgs - b.in_msgs, a.out_msgs - b.out_msgs, a.in_bytes - b.in_bytes,
          a.out_bytes - b.out_bytes};
}

}  // namespace

int main(int argc, char** argv) {
  int players = 300;
  std::vector<int> sizes{2, 4, 8};
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--players") players = std::atoi(argv[i + 1]);
    if (flag == "--hosts") {
      sizes.clear();
      for (const char* p = argv[i + 1]; *p;) {
        sizes.push_back(std::atoi(p));
        while (*p && *p != ',') ++p;
        if (*p == ',') ++p;
      }
    }
  }
  if (players < 1 || sizes.empty()) bench::Die("network_traffic", "bad flags");
  std::printf("%6s %8s %10s %10s %12s %12s %14s %12s\n", "hosts", "joins", "hub in", "hub out",
              "in/join", "out/join", "out/(join*h-1)", "beats/s out");
  for (const int n : sizes) {
    // Each size in a lab of its own, in a private network of its own: the last one's
    // interfaces may take a moment to go.
    if (const std::string failure = e2e::EnterPrivateNetwork(); !failure.empty()) {
      bench::Die("network_traffic", failure);
    }
    e2e::TempFolder folder;
    std::vector<lab::HostSpec> specs;
    std::vector<std::string> hosts;
    for (int h = 0; h < n; ++h) {
      hosts.push_back("h" + std::to_string(h));
      specs.push_back({hosts.back(), 0ms});
    }
    lab::Lab net(folder, specs, QUARBEL_NETWORK_BIN);
    if (!net.ok()) bench::Die("network_traffic", "the lab did not come up");
    const auto lobbies = bench::StartLobbies(net, folder, hosts);
    std::this_thread::sleep_for(2s);  // every lobby has heard every other
    // Beats alone: what the network costs with nobody joining.
    const Counters idle_from = HubCounters(net);
    std::this_thread::sleep_for(3s);
    const Counters idle = Minus(HubCounters(net), idle_from);

    const Counters from = HubCounters(net);
    std::vector<int> all;
    for (const std::string& host : hosts) {
      const std::vector<int> fds = bench::JoinPlayers(net, host, players);
      all.insert(all.end(), fds.begin(), fds.end());
    }
    bench::Drain(all, 1500ms);
    const Counters joins = Minus(HubCounters(net), from);
    const auto settle = std::chrono::duration<double>(1.5);  // beats in the quiet that ended it
    const double beats_out = static_cast<double>(idle.out_msgs) / 3.0;
    const long long changes = static_cast<long long>(n) * players;
    const double out_for_joins = static_cast<double>(joins.out_msgs) - beats_out * settle.count();
    std::printf("%6d %8lld %10lld %10lld %12.2f %12.2f %14.2f %12.1f\n", n, changes, joins.in_msgs,
                joins.out_msgs, static_cast<double>(joins.in_msgs) / static_cast<double>(changes),
                static_cast<double>(joins.out_msgs) / static_cast<double>(changes),
                out_for_joins / static_cast<double>(changes * (n - 1)), beats_out);
    std::fflush(stdout);
    for (int fd : all) ::close(fd);
  }
  return 0;
}
