// Cross-host chat benchmark: three lab hosts (tests/lab: namespaces on a private bridge, a hub
// of three nats-servers, a leaf per host), each with its lobby and --clients players, all
// sockets of this process (each made inside its host's namespace). A player of the first host
// chats --rounds lines, --gap ms apart; every other player reads them. Reports the delivery
// time from the sender's write to each player's read (p50, p99): to the other hosts' players
// (cross-host), and to the sender's own host's players, which is the lobby's own fan-out to a
// thousand sockets that no network can take away; and, to split the cross-host figure, when
// the chat's news reached the second host's leaf. Beside them a floor measured in the same
// rounds, halfway between two lines: messages of the same size published on the first host's
// leaf and read by a subscriber on the second's, through the same NATS servers, at the same
// pace. A cross-host delivery pays both the floor and a fan-out, so both ratios are printed.
// --readers sets the threads that read the players' sockets. Run as root (namespaces).
//
//   network_chat [--clients 1000] [--rounds 100] [--gap 200] [--readers 4]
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
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_players.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "internal/network/connection.hpp"
#include "internal/network/credentials.hpp"
#include "internal/network/server_list.hpp"
#include "internal/network/subjects.hpp"
#include "internal/server/lobby/network_news.hpp"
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

// The number of a benchmark line, "k<seq>" (a floor message pads it with x), if it is one.
std::optional<std::size_t> SeqOf(std::string_view text) {
  std::size_t seq = 0;
  if (text.size() < 2 || text[0] != 'k') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), seq);
  if (error != std::errc() || (end != text.data() + text.size() && *end != 'x')) {
    return std::nullopt;
  }
  return seq;
}

// The floor's message number r: as long as a chat line's news on the network.
std::string FloorMessage(std::size_t r) {
  constexpr std::size_t kNewsBytes = 150;
  char head[32];
  std::snprintf(head, sizeof head, "k%08zu", r);
  std::string payload(head);
  payload.resize(kNewsBytes, 'x');
  return payload;
}

// Readers of the players, a few threads with an epoll each: every chat line k<seq> read on a
// socket of group g is one delivery of that group, timed against when line seq was written.
class Readers {
 public:
  Readers(const std::vector<std::vector<int>>& groups, const std::vector<Clock::time_point>& sent,
          int threads)
      : sent_(sent), samples_(groups.size()) {
    std::vector<std::pair<int, std::size_t>> all;  // socket, group
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const int fd : groups[g]) all.emplace_back(fd, g);
    }
    for (int t = 0; t < threads; ++t) {
      std::vector<std::pair<int, std::size_t>> mine;
      for (std::size_t i = t; i < all.size(); i += threads) mine.push_back(all[i]);
      threads_.emplace_back([this, mine] { Run(mine); });
    }
  }
  ~Readers() { Stop(); }
  std::size_t delivered() const { return delivered_; }
  // Every delivery's time to the sockets of `group`, once the readers have stopped.
  std::vector<std::int64_t> Samples(std::size_t group) {
    Stop();
    std::lock_guard lock(mu_);
    return samples_[group];
  }

 private:
  void Stop() {
    stop_ = true;
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }
  void Run(const std::vector<std::pair<int, std::size_t>>& fds) {
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    std::vector<json::StreamFramer> framers;
    framers.reserve(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
      framers.push_back(lobby::MessageFramer(4096));
      epoll_event event{EPOLLIN, {.u64 = i}};
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i].first, &event);
    }
    std::vector<std::vector<std::int64_t>> mine(samples_.size());
    char buffer[65536];
    epoll_event events[256];
    while (!stop_) {
      const int n = ::epoll_wait(epoll, events, 256, 50);
      for (int e = 0; e < n; ++e) {
        const std::size_t i = events[e].data.u64;
        const ssize_t got = ::recv(fds[i].first, buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        const Clock::time_point now = Clock::now();
        framers[i].Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [&](std::string_view message) {
                          if (message.empty() || message[0] != lobby::Chat) return;
                          const auto chat = lobby::Unmarshal<lobby::ChatData>(message);
                          if (chat.error) return;
                          const std::optional<std::size_t> seq = SeqOf(chat.value.Message);
                          if (!seq || *seq >= sent_.size()) return;
                          mine[fds[i].second].push_back(Micros(now - sent_[*seq]));
                          ++delivered_;
                        });
      }
    }
    ::close(epoll);
    std::lock_guard lock(mu_);
    for (std::size_t g = 0; g < mine.size(); ++g) {
      samples_[g].insert(samples_[g].end(), mine[g].begin(), mine[g].end());
    }
  }

  const std::vector<Clock::time_point>& sent_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> delivered_{0};
  std::mutex mu_;
  std::vector<std::vector<std::int64_t>> samples_;  // per group
};

void Print(const char* what, const Percentiles& p, std::size_t expected) {
  std::printf("network_chat: %-44s %7zu of %7zu  p50 %6lld us  p99 %6lld us\n", what, p.count,
              expected, static_cast<long long>(p.p50), static_cast<long long>(p.p99));
}

}  // namespace

int main(int argc, char** argv) {
  int clients = 1000, rounds = 100, gap_ms = 200, reader_threads = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--clients") clients = value;
    if (flag == "--rounds") rounds = value;
    if (flag == "--gap") gap_ms = value;
    if (flag == "--readers") reader_threads = value;
  }
  if (clients < 2 || rounds < 1 || gap_ms < 1 || reader_threads < 1)
    Die("flags are whole numbers above 0 (--clients above 1)");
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

  // The chat's news on the network, the floor's messages beside it: both read on the second
  // host's leaf, by a subscriber of this process, as a lobby there reads its news.
  const std::string news_subject = network::HostSubject(kHosts[0], "lobby");
  const std::string floor_subject = network::HostSubject(kHosts[0], "floor");
  const auto rounds_n = static_cast<std::size_t>(rounds);
  std::vector<Clock::time_point> sent(rounds_n), floor_sent(rounds_n);
  std::vector<std::int64_t> news_samples, floor_samples;
  asio::io_context io;
  const auto open = [&](const std::string& host, network::Connection::Events events) {
    std::unique_ptr<network::Connection> connection;
    InNamespace(net, host, [&] {
      network::Settings settings;
      settings.servers = {"nats://127.0.0.1:4222"};
      settings.credentials = network::ReadCredentials(net.PasswordFile(host), host).value;
      settings.name = "network_chat";
      auto opened = network::Connection::Open(io, settings, std::move(events));
      if (opened.error) Die("connection: " + opened.error.Text());
      connection = std::move(opened.value);
    });
    return connection;
  };
  const auto on_message = [&](network::Message m) {
    const Clock::time_point now = Clock::now();
    if (m.subject == floor_subject) {
      const std::optional<std::size_t> seq = SeqOf(m.data);
      if (seq && *seq < rounds_n) floor_samples.push_back(Micros(now - floor_sent[*seq]));
      return;
    }
    const auto news = lobby_server::DecodeNews(m.data);
    if (news.error || news.value.kind != "chat") return;
    const std::optional<std::size_t> seq = SeqOf(news.value.text);
    if (seq && *seq < rounds_n) news_samples.push_back(Micros(now - sent[*seq]));
  };
  std::unique_ptr<network::Connection> subscriber =
      open(kHosts[1], {.message = on_message, .link = {}});
  std::unique_ptr<network::Connection> publisher = open(kHosts[0], {});
  if (subscriber->Subscribe(news_subject) || subscriber->Subscribe(floor_subject)) {
    Die("subscriptions");
  }
  const auto pump = [&](Clock::duration d) {
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until) {
      io.run_for(1ms);
      io.restart();
    }
  };
  pump(1s);  // the subscriptions reach the other leaf

  // The first host's players read the chat from their own lobby alone: the fan-out to a
  // thousand sockets that any lobby pays, network or not. The other hosts' read it through
  // the network and their lobbies' fan-out. Halfway between two lines, when the lobbies are
  // done with the last, the floor sends its message: the same servers, the same size (a chat
  // line's news on the network), the same pace and the same moments of a loaded machine,
  // from the first host's leaf to the subscriber on the second's.
  std::vector<int> remote;
  for (std::size_t h = 1; h < kHosts.size(); ++h) {
    remote.insert(remote.end(), players[h].begin(), players[h].end());
  }
  const std::vector<int> local(players[0].begin() + 1, players[0].end());
  Percentiles cross, fanout;
  {
    Readers readers({remote, local}, sent, reader_threads);
    const int sender = players[0][0];
    const auto half_gap = std::chrono::milliseconds(gap_ms) / 2;
    for (std::size_t r = 0; r < rounds_n; ++r) {
      sent[r] = Clock::now();
      bench::WriteAll(
          sender, lobby::Marshal(lobby::ChatData{"", "k" + std::to_string(r)}, lobby::Chat).value);
      pump(half_gap);
      floor_sent[r] = Clock::now();
      if (publisher->Publish(floor_subject, FloorMessage(r))) Die("floor publish");
      pump(std::chrono::milliseconds(gap_ms) - half_gap);
    }
    const std::size_t expected = rounds_n * (remote.size() + local.size());
    const Clock::time_point deadline = Clock::now() + kStepTimeout;
    while (readers.delivered() < expected && Clock::now() < deadline) pump(10ms);
    cross = Of(readers.Samples(0));
    fanout = Of(readers.Samples(1));
    if (readers.delivered() < expected) {
      for (const std::string& host : kHosts) {
        const std::string log =
            lab::RunCommand({"tail", "-n", "5", folder / (host + "-lobby.log")}).output;
        std::fprintf(stderr, "--- the end of %s's lobby log\n%s", host.c_str(), log.c_str());
      }
    }
  }
  const Percentiles news = Of(news_samples);
  const Percentiles floor = Of(floor_samples);

  Print("cross-host: the other hosts' players", cross, rounds_n * remote.size());
  Print("  of it: the news at the second host's leaf", news, rounds_n);
  Print("local fan-out: the sender's host's players", fanout, rounds_n * local.size());
  Print("floor: NATS, leaf to leaf, same size", floor, rounds_n);
  if (floor.p99 > 0 && fanout.p99 > 0) {
    const double floor_p99 = static_cast<double>(floor.p99);
    const double both_p99 = static_cast<double>(floor.p99 + fanout.p99);
    std::printf("network_chat: p99 cross-host / NATS floor = %.2f (target at most 1.5)\n",
                static_cast<double>(cross.p99) / floor_p99);
    std::printf("network_chat: p99 cross-host / (NATS floor + local fan-out) = %.2f\n",
                static_cast<double>(cross.p99) / both_p99);
  }
  for (int fd : all) ::close(fd);
  return 0;
}
