// Cross-host chat benchmark: three lab hosts (tests/lab: namespaces on a private bridge, a hub
// of three nats-servers, a leaf per host), each with its lobby and --clients players, all
// sockets of this process (each made inside its host's namespace). A player of the first host
// chats --rounds lines, --gap ms apart; every other player reads them. Reports the delivery
// time from the sender's write to each player's read (p50, p99): to the other hosts' players
// (cross-host), and to the sender's own host's players, which is the lobby's own fan-out to a
// thousand sockets that no network can take away; and, to split the cross-host figure, when
// the chat's news reached the second host's leaf.
//
// Beside them two floors, measured in the same rounds through the same NATS servers with
// messages of a chat line's news size, one a round, each at its own moment between two lines
// (a third and two thirds of the gap, when the lobbies are done with the last line):
//  - the wide floor: published on the first host's leaf and delivered by each other host's
//    leaf to as many subscribers as that host has players, plain NATS connections of this
//    process read by the same reader threads as the players: the same count of deliveries
//    and of sockets a chat line costs, with no lobby in the way. The cross-host figure's
//    target stands beside this one.
//  - the narrow floor: the same published to one subscriber on the second host's leaf.
// --readers sets the threads that read the players' and the wide floor's sockets. Run as root
// (namespaces).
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
#include <variant>
#include <vector>

#include "bench/lab_players.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/json/writer.hpp"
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
// A leaf checks each login's password against its bcrypt hash (about 0.1 s of CPU): the wide
// floor's subscribers log in a few at a time, not to take the shared machine at once.
constexpr std::size_t kLoginsAtOnce = 16;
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

// The floors' message number r, `bytes` long.
std::string FloorMessage(std::size_t r, std::size_t bytes) {
  char head[32];
  std::snprintf(head, sizeof head, "k%08zu", r);
  std::string payload(head);
  payload.resize(std::max(bytes, payload.size()), 'x');
  return payload;
}

// What a NATS server sends a client, split into its operations: a line each, a MSG line
// followed by its payload and CRLF.
class NatsFrames {
 public:
  enum class Op { kMsg, kPing, kPong, kError, kOther };
  // Calls on_op(op, text) for each whole operation that has come: a MSG's payload, else the
  // operation's line.
  template <class F>
  void Push(std::string_view bytes, F&& on_op) {
    buffer_.append(bytes);
    std::size_t at = 0;
    for (std::size_t eol; (eol = buffer_.find("\r\n", at)) != std::string::npos;) {
      const std::string_view line(buffer_.data() + at, eol - at);
      if (line.starts_with("MSG ")) {
        std::size_t size = 0;
        std::from_chars(line.data() + line.rfind(' ') + 1, line.data() + line.size(), size);
        if (buffer_.size() < eol + 2 + size + 2) break;
        on_op(Op::kMsg, std::string_view(buffer_.data() + eol + 2, size));
        at = eol + 2 + size + 2;
        continue;
      }
      const Op op = line == "PING"              ? Op::kPing
                    : line == "PONG"            ? Op::kPong
                    : line.starts_with("-ERR ") ? Op::kError
                                                : Op::kOther;
      on_op(op, line);
      at = eol + 2;
    }
    buffer_.erase(0, at);
  }

 private:
  std::string buffer_;
};

// A NATS server drops a client that leaves its PINGs unanswered.
void Pong(int fd) {
  (void)::send(fd, "PONG\r\n", 6, MSG_NOSIGNAL | MSG_DONTWAIT);
}

int DialLeaf() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(4222);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Die(std::string("dial the leaf: ") + std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Waits for the PONG that answers the PING after a login and a SUB: then the subscription is
// in place.
void AwaitPong(int fd) {
  const timeval timeout{std::chrono::seconds(kStepTimeout).count(), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  NatsFrames frames;
  bool answered = false;
  char buffer[4096];
  while (!answered) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) Die("a leaf did not answer a subscriber's login");
    frames.Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                [&](NatsFrames::Op op, std::string_view text) {
                  if (op == NatsFrames::Op::kError) Die("the leaf refused: " + std::string(text));
                  if (op == NatsFrames::Op::kPing) Pong(fd);
                  if (op == NatsFrames::Op::kPong) answered = true;
                });
  }
}

// Answers the PINGs of logged-in subscribers until the readers take them over: a leaf drops a
// client that leaves a few unanswered.
class PingAnswers {
 public:
  PingAnswers() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}
  PingAnswers(const PingAnswers&) = delete;
  PingAnswers& operator=(const PingAnswers&) = delete;
  ~PingAnswers() { ::close(epoll_); }

  void Add(int fd) {
    epoll_event event{EPOLLIN, {.u64 = fds_.size()}};
    fds_.push_back(fd);
    frames_.emplace_back();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
  // Answers what has come, without waiting.
  void Answer() {
    char buffer[4096];
    epoll_event events[256];
    for (int n; (n = ::epoll_wait(epoll_, events, 256, 0)) > 0;) {
      for (int e = 0; e < n; ++e) {
        const std::size_t i = events[e].data.u64;
        const ssize_t got = ::recv(fds_[i], buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) Die("a leaf closed a subscriber");
        frames_[i].Push(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [&](NatsFrames::Op op, std::string_view text) {
                          if (op == NatsFrames::Op::kError)
                            Die("the leaf said: " + std::string(text));
                          if (op == NatsFrames::Op::kPing) Pong(fds_[i]);
                        });
      }
    }
  }

 private:
  const int epoll_;
  std::vector<int> fds_;
  std::vector<NatsFrames> frames_;
};

// `count` subscribers of `subject` on `host`'s leaf: plain NATS connections of this process,
// each logged in as the host, as the host's lobby is; `answers` keeps them alive.
std::vector<int> Subscribers(const lab::Lab& net, const std::string& host, int count,
                             const std::string& subject, PingAnswers& answers) {
  const auto login = network::ReadCredentials(net.PasswordFile(host), host);
  if (login.error || login.value.user.empty()) Die("no password for " + host);
  std::string hello = R"(CONNECT {"verbose":false,"pedantic":false,"name":"network_chat","user":)";
  json::AppendString(hello, login.value.user);
  hello += R"(,"pass":)";
  json::AppendString(hello, login.value.password);
  hello += "}\r\nSUB " + subject + " 1\r\nPING\r\n";
  // Dialled a few at a time too: a leaf drops a connection that has not logged in within
  // its authentication timeout.
  std::vector<int> fds;
  while (fds.size() < static_cast<std::size_t>(count)) {
    const std::size_t first = fds.size();
    const std::size_t end = std::min(static_cast<std::size_t>(count), first + kLoginsAtOnce);
    InNamespace(net, host, [&] {
      while (fds.size() < end) fds.push_back(DialLeaf());
    });
    for (std::size_t i = first; i < end; ++i) bench::WriteAll(fds[i], hello);
    for (std::size_t i = first; i < end; ++i) {
      AwaitPong(fds[i]);
      answers.Add(fds[i]);
    }
    answers.Answer();
  }
  return fds;
}

// Sockets whose deliveries are timed together: players read as a lobby's messages, or NATS
// subscribers read as what a NATS server sends; each benchmark line's number k<seq> timed
// against sent[seq].
struct Group {
  enum class Wire { kLobby, kNats };
  std::vector<int> fds;
  Wire wire;
  const std::vector<Clock::time_point>* sent;
};

// Readers of every group's sockets, a few threads with an epoll each, every thread reading
// some sockets of every group: each benchmark line read on a socket is one delivery.
class Readers {
 public:
  Readers(const std::vector<Group>& groups, int threads)
      : groups_(groups), samples_(groups.size()) {
    std::vector<std::pair<int, std::size_t>> all;  // socket, group
    for (std::size_t g = 0; g < groups.size(); ++g) {
      for (const int fd : groups[g].fds) all.emplace_back(fd, g);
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
  // What a NATS server refused a subscriber, if it did, once the readers have stopped.
  std::string NatsError() {
    Stop();
    std::lock_guard lock(mu_);
    return nats_error_;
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
    std::vector<std::variant<json::StreamFramer, NatsFrames>> wires;
    wires.reserve(fds.size());
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (groups_[fds[i].second].wire == Group::Wire::kLobby) {
        wires.emplace_back(lobby::MessageFramer(4096));
      } else {
        wires.emplace_back(NatsFrames());
      }
      epoll_event event{EPOLLIN, {.u64 = i}};
      ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i].first, &event);
    }
    std::vector<std::vector<std::int64_t>> mine(samples_.size());
    std::string error;
    char buffer[65536];
    epoll_event events[256];
    while (!stop_) {
      const int n = ::epoll_wait(epoll, events, 256, 50);
      for (int e = 0; e < n; ++e) {
        const std::size_t i = events[e].data.u64;
        const int fd = fds[i].first;
        const std::size_t group = fds[i].second;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) continue;
        const Clock::time_point now = Clock::now();
        const std::vector<Clock::time_point>& sent = *groups_[group].sent;
        const auto deliver = [&](std::string_view text) {
          const std::optional<std::size_t> seq = SeqOf(text);
          if (!seq || *seq >= sent.size()) return;
          mine[group].push_back(Micros(now - sent[*seq]));
          ++delivered_;
        };
        const std::string_view bytes(buffer, static_cast<std::size_t>(got));
        if (auto* framer = std::get_if<json::StreamFramer>(&wires[i])) {
          framer->Push(bytes, [&](std::string_view message) {
            if (message.empty() || message[0] != lobby::Chat) return;
            const auto chat = lobby::Unmarshal<lobby::ChatData>(message);
            if (!chat.error) deliver(chat.value.Message);
          });
          continue;
        }
        std::get<NatsFrames>(wires[i]).Push(bytes, [&](NatsFrames::Op op, std::string_view text) {
          if (op == NatsFrames::Op::kMsg) deliver(text);
          if (op == NatsFrames::Op::kPing) Pong(fd);
          if (op == NatsFrames::Op::kError && error.empty()) error = text;
        });
      }
    }
    ::close(epoll);
    std::lock_guard lock(mu_);
    for (std::size_t g = 0; g < mine.size(); ++g) {
      samples_[g].insert(samples_[g].end(), mine[g].begin(), mine[g].end());
    }
    if (nats_error_.empty()) nats_error_ = error;
  }

  const std::vector<Group> groups_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> delivered_{0};
  std::mutex mu_;
  std::vector<std::vector<std::int64_t>> samples_;  // per group
  std::string nats_error_;
};

void Print(const char* what, const Percentiles& p, std::size_t expected) {
  std::printf("network_chat: %-48s %7zu of %7zu  p50 %6lld us  p99 %6lld us\n", what, p.count,
              expected, static_cast<long long>(p.p50), static_cast<long long>(p.p99));
}

void PrintRatio(const char* what, std::int64_t cross_p99, std::int64_t floor_p99,
                const char* target) {
  if (cross_p99 <= 0 || floor_p99 <= 0) return;
  std::printf("network_chat: p99 cross-host / %s = %.2f%s\n", what,
              static_cast<double>(cross_p99) / static_cast<double>(floor_p99), target);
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

  // The chat's news on the network, the narrow floor's messages beside it: both read on the
  // second host's leaf, by a subscriber of this process, as a lobby there reads its news.
  const std::string news_subject = network::HostSubject(kHosts[0], "lobby");
  const std::string floor_subject = network::HostSubject(kHosts[0], "floor");
  const std::string wide_subject = network::HostSubject(kHosts[0], "wide-floor");
  const auto rounds_n = static_cast<std::size_t>(rounds);
  std::vector<Clock::time_point> sent(rounds_n), floor_sent(rounds_n), wide_sent(rounds_n);
  std::vector<std::int64_t> news_samples, floor_samples;
  // Each round's news size, which that round's floor messages take (the news has come by
  // then); before any has come, about what a line's news holds.
  std::vector<std::size_t> news_bytes(rounds_n, 0), floor_sizes(rounds_n, 0);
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
    if (!seq || *seq >= rounds_n) return;
    news_samples.push_back(Micros(now - sent[*seq]));
    news_bytes[*seq] = m.data.size();
  };
  std::unique_ptr<network::Connection> subscriber =
      open(kHosts[1], {.message = on_message, .link = {}});
  std::unique_ptr<network::Connection> publisher = open(kHosts[0], {});
  if (subscriber->Subscribe(news_subject) || subscriber->Subscribe(floor_subject)) {
    Die("subscriptions");
  }
  // The wide floor's subscribers: on each other host as many as it has players.
  const Clock::time_point logging_in = Clock::now();
  std::vector<int> wide;
  std::optional<PingAnswers> answers(std::in_place);
  for (std::size_t h = 1; h < kHosts.size(); ++h) {
    const std::vector<int> host = Subscribers(net, kHosts[h], clients, wide_subject, *answers);
    wide.insert(wide.end(), host.begin(), host.end());
  }
  std::printf("network_chat: %zu wide floor subscribers logged in in %lld ms\n", wide.size(),
              static_cast<long long>(Micros(Clock::now() - logging_in) / 1000));
  const auto pump = [&](Clock::duration d) {
    const Clock::time_point until = Clock::now() + d;
    while (Clock::now() < until) {
      io.run_for(1ms);
      io.restart();
    }
  };
  // The subscriptions reach the hub and the first host's leaf.
  for (const Clock::time_point until = Clock::now() + 1s; Clock::now() < until;) {
    pump(50ms);
    answers->Answer();
  }
  answers.reset();  // else its epoll too would be woken by every delivery to a subscriber

  // The first host's players read the chat from their own lobby alone: the fan-out to a
  // thousand sockets that any lobby pays, network or not. The other hosts' read it through
  // the network and their lobbies' fan-out. At a third of the gap the wide floor sends its
  // message, at two thirds the narrow one: the same servers, the same size (a chat line's
  // news on the network), the same pace and the same moments of a loaded machine.
  std::vector<int> remote;
  for (std::size_t h = 1; h < kHosts.size(); ++h) {
    remote.insert(remote.end(), players[h].begin(), players[h].end());
  }
  const std::vector<int> local(players[0].begin() + 1, players[0].end());
  Percentiles cross, fanout, wide_floor;
  {
    Readers readers({{remote, Group::Wire::kLobby, &sent},
                     {local, Group::Wire::kLobby, &sent},
                     {wide, Group::Wire::kNats, &wide_sent}},
                    reader_threads);
    const int sender = players[0][0];
    const auto third = std::chrono::milliseconds(gap_ms) / 3;
    std::size_t floor_bytes = 150;
    for (std::size_t r = 0; r < rounds_n; ++r) {
      sent[r] = Clock::now();
      bench::WriteAll(
          sender, lobby::Marshal(lobby::ChatData{"", "k" + std::to_string(r)}, lobby::Chat).value);
      pump(third);
      if (news_bytes[r] > 0) floor_bytes = news_bytes[r];
      floor_sizes[r] = floor_bytes;
      const std::string message = FloorMessage(r, floor_bytes);
      wide_sent[r] = Clock::now();
      if (publisher->Publish(wide_subject, message)) Die("wide floor publish");
      pump(third);
      floor_sent[r] = Clock::now();
      if (publisher->Publish(floor_subject, message)) Die("floor publish");
      pump(std::chrono::milliseconds(gap_ms) - 2 * third);
    }
    const std::size_t expected = rounds_n * (remote.size() + local.size() + wide.size());
    const Clock::time_point deadline = Clock::now() + kStepTimeout;
    while (readers.delivered() < expected && Clock::now() < deadline) pump(10ms);
    cross = Of(readers.Samples(0));
    fanout = Of(readers.Samples(1));
    wide_floor = Of(readers.Samples(2));
    if (const std::string refused = readers.NatsError(); !refused.empty()) {
      std::fprintf(stderr, "network_chat: a leaf said to a subscriber: %s\n", refused.c_str());
    }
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

  std::size_t same_size = 0;
  for (std::size_t r = 0; r < rounds_n; ++r) same_size += news_bytes[r] == floor_sizes[r];
  const auto [fewest, most] = std::minmax_element(news_bytes.begin(), news_bytes.end());
  std::printf(
      "network_chat: a chat line's news %zu to %zu bytes; the floors' messages as long "
      "as their round's news in %zu of %zu rounds\n",
      *fewest, *most, same_size, rounds_n);
  Print("cross-host: the other hosts' players", cross, rounds_n * remote.size());
  Print("  of it: the news at the second host's leaf", news, rounds_n);
  Print("local fan-out: the sender's host's players", fanout, rounds_n * local.size());
  Print("wide floor: NATS to as many subscribers", wide_floor, rounds_n * wide.size());
  Print("narrow floor: NATS to one subscriber", floor, rounds_n);
  PrintRatio("wide floor", cross.p99, wide_floor.p99, " (target at most 1.5)");
  PrintRatio("narrow floor", cross.p99, floor.p99, "");
  PrintRatio("(narrow floor + local fan-out)", cross.p99, floor.p99 + fanout.p99, "");
  char load[128] = {};
  if (const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC); fd >= 0) {
    if (::read(fd, load, sizeof load - 1) < 0) load[0] = '\0';
    ::close(fd);
  }
  std::printf("network_chat: load average %s", load);
  for (int fd : all) ::close(fd);
  for (int fd : wide) ::close(fd);
  return 0;
}
