// Cross-host chat benchmark: three lab hosts (tests/lab: namespaces on a private bridge, a hub
// of three nats-servers, a leaf per host), each with its lobby and --clients players, all
// sockets of this process (each made inside its host's namespace). A player of the first host
// chats --rounds lines, --gap ms apart; every player of the other hosts reads them. Reports the
// delivery time from the sender's write to each remote player's read (p50, p99), beside a
// floor measured in the same run: messages of the same size published on the first host's
// leaf and read by a subscriber on the second's, through the same NATS servers, at the same
// pace. Run as root (namespaces).
//
//   network_chat [--clients 1000] [--rounds 100] [--gap 200]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_players.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/network/connection.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"
#include "tests/lab/command.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kStepTimeout = 30s;  // the longest any one step may take
const std::vector<std::string> kHosts = {"tilde", "sdf", "ctrl"};

[[noreturn]] void Die(const std::string& why) {
  bench::Die("network_chat", why);
}

// Runs `make` with the calling thread in `host`'s namespace, then back in ours.
template <class F>
void InNamespace(const lab::Lab& net, const std::string& host, F make) {
  const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  const std::string path = net.In(host, {"true"})[1].substr(6);  // nsenter's --net=PATH
  const int theirs = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0 || theirs < 0 || ::setns(theirs, CLONE_NEWNET) != 0) Die("setns into " + host);
  make();
  if (::setns(own, CLONE_NEWNET) != 0) Die("setns back");
  ::close(own);
  ::close(theirs);
}

std::int64_t Micros(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

struct Percentiles {
  std::int64_t p50 = 0, p99 = 0;
  std::size_t count = 0;
};
Percentiles Of(std::vector<std::int64_t> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 99 / 100], samples.size()};
}

// Readers of the remote players, a few threads with an epoll each: every chat line k<seq>
// read is one delivery, timed against when line seq was written.
class Readers {
 public:
  Readers(const std::vector<int>& fds, const std::vector<Clock::time_point>& sent, int threads)
      : sent_(sent) {
    for (int t = 0; t < threads; ++t) {
      std::vector<int> mine;
      for (std::size_t i = t; i < fds.size(); i += threads) mine.push_back(fds[i]);
      threads_.emplace_back([this, mine] { Run(mine); });
    }
  }
  ~Readers() { Stop(); }
  std::size_t delivered() const { return delivered_; }
  // Every delivery's time, once the readers have stopped.
  std::vector<std::int64_t> Samples() {
    Stop();
    std::lock_guard lock(mu_);
    return samples_;
  }

 private:
  void Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  void Run(const std::vector<int>& fds) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<json::StreamFramer> framers;
    framers.reserve(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
      framers.push_back(lobby::MessageFramer(4096));
      epoll_event event{EPOLLIN, {.u64 = i}};
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event);
    }
    std::vector<std::int64_t> mine;
    char buffer[65536];
    epoll_event events[256];
    while (!stop_) {
      const int n = ::epoll_wait(epoll, events, 256, 50);
      for (int e = 0; e < n; ++e) {
        const std::size_t i = events[e].data.u64;
        const ssize_t got = ::recv(fds[i], buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        const Clock::time_point now = Clock::now();
        framers[i].Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [&](std::string_view message) {
                          if (message.empty() || message[0] != lobby::Chat) return;
                          const auto chat = lobby::Unmarshal<lobby::ChatData>(message);
                          if (chat.error || !chat.value.Message.starts_with("k")) return;
                          const std::size_t seq = std::stoul(chat.value.Message.substr(1));
                          if (seq >= sent_.size()) return;
                          mine.push_back(Micros(now - sent_[seq]));
                          ++delivered_;
                        });
      }
    }
    ::close(epoll);
    std::lock_guard lock(mu_);
    samples_.insert(samples_.end(), mine.begin(), mine.end());
  }

  const std::vector<Clock::time_point>& sent_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> delivered_{0};
  std::mutex mu_;
  std::vector<std::int64_t> samples_;
};

}  // namespace

int main(int argc, char** argv) {
  int clients = 1000, rounds = 100, gap_ms = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--clients") clients = value;
    if (flag == "--rounds") rounds = value;
    if (flag == "--gap") gap_ms = value;
  }
  if (clients < 1 || rounds < 1 || gap_ms < 1) Die("flags are whole numbers above 0");
  rlimit limit{65536, 65536};
  ::setrlimit(RLIMIT_NOFILE, &limit);
  if (const std::string failure = e2e::EnterPrivateNetwork(); !failure.empty()) Die(failure);
  e2e::TempFolder folder;
  lab::Lab net(folder, {{kHosts[0], 0ms}, {kHosts[1], 0ms}, {kHosts[2], 0ms}}, QUARBEL_NETWORK_BIN);
  if (!net.ok()) Die("the lab did not come up");

  const auto lobbies = bench::StartLobbies(net, folder, kHosts);
  // The players, named after their host; the first of the first host chats.
  std::vector<std::vector<int>> players;
  const Clock::time_point joining = Clock::now();
  for (const std::string& host : kHosts) players.push_back(bench::JoinPlayers(net, host, clients));
  std::vector<int> all;
  for (const auto& host : players) all.insert(all.end(), host.begin(), host.end());
  bench::Drain(all, 1500ms);
  std::printf("network_chat: %zu hosts x %d players joined and settled in %lld ms\n", kHosts.size(),
              clients, static_cast<long long>(Micros(Clock::now() - joining) / 1000));

  std::vector<int> remote;
  for (std::size_t h = 1; h < kHosts.size(); ++h) {
    remote.insert(remote.end(), players[h].begin(), players[h].end());
  }
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(rounds));
  Percentiles chat;
  {
    Readers readers(remote, sent, 4);
    const int sender = players[0][0];
    for (int r = 0; r < rounds; ++r) {
      sent[static_cast<std::size_t>(r)] = Clock::now();
      bench::WriteAll(
          sender, lobby::Marshal(lobby::ChatData{"", "k" + std::to_string(r)}, lobby::Chat).value);
      std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
    }
    const std::size_t expected = static_cast<std::size_t>(rounds) * remote.size();
    const Clock::time_point deadline = Clock::now() + kStepTimeout;
    while (readers.delivered() < expected && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    chat = Of(readers.Samples());
    if (chat.count < expected) {
      for (const std::string& host : kHosts) {
        const std::string log =
            lab::RunCommand({"tail", "-n", "5", folder / (host + "-lobby.log")}).output;
        std::fprintf(stderr, "--- the end of %s's lobby log\n%s", host.c_str(), log.c_str());
      }
    }
    std::printf("network_chat: lobby path: %zu of %zu deliveries, p50 %lld us, p99 %lld us\n",
                chat.count, expected, static_cast<long long>(chat.p50),
                static_cast<long long>(chat.p99));
  }

  // The floor: the same servers, the same size (a chat line's news on the network), the same
  // pace, from the first host's leaf to a subscriber on the second's.
  const std::size_t news_bytes = 150;
  asio::io_context io;
  std::vector<std::int64_t> floor_samples;
  std::vector<Clock::time_point> floor_sent(static_cast<std::size_t>(rounds));
  std::unique_ptr<network::Connection> publisher, subscriber;
  const auto open = [&](const std::string& host, network::Connection::Events events) {
    std::unique_ptr<network::Connection> connection;
    InNamespace(net, host, [&] {
      network::Settings settings;
      settings.servers = {"nats://127.0.0.1:4222"};
      settings.credentials = network::ReadCredentials(net.PasswordFile(host), host).value;
      settings.name = "network_chat floor";
      auto opened = network::Connection::Open(io, settings, std::move(events));
      if (opened.error) Die("floor connection: " + opened.error.Text());
      connection = std::move(opened.value);
    });
    return connection;
  };
  subscriber =
      open(kHosts[1], {.message =
                           [&](network::Message m) {
                             const std::size_t seq = std::stoul(m.data.substr(1, 8));
                             if (seq < floor_sent.size()) {
                               floor_samples.push_back(Micros(Clock::now() - floor_sent[seq]));
                             }
                           },
                       .link = {}});
  publisher = open(kHosts[0], {});
  if (subscriber->Subscribe("quarbel." + kHosts[0] + ".floor")) Die("floor subscription");
  const auto pump = [&](Clock::duration d) {
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until) {
      io.run_for(1ms);
      io.restart();
    }
  };
  pump(1s);  // the subscription reaches the other leaf
  for (int r = 0; r < rounds; ++r) {
    char head[16];
    std::snprintf(head, sizeof head, "k%08d", r);
    std::string payload(head);
    payload.resize(news_bytes, 'x');
    floor_sent[static_cast<std::size_t>(r)] = Clock::now();
    if (publisher->Publish("quarbel." + kHosts[0] + ".floor", payload)) Die("floor publish");
    pump(std::chrono::milliseconds(gap_ms));
  }
  pump(1s);
  const Percentiles floor = Of(floor_samples);
  std::printf("network_chat: floor (NATS, leaf to leaf): %zu of %d, p50 %lld us, p99 %lld us\n",
              floor.count, rounds, static_cast<long long>(floor.p50),
              static_cast<long long>(floor.p99));
  if (floor.p99 > 0) {
    std::printf("network_chat: p99 lobby path / floor = %.2f (target at most 1.5)\n",
                static_cast<double>(chat.p99) / static_cast<double>(floor.p99));
  }
  for (int fd : all) ::close(fd);
  return 0;
}
