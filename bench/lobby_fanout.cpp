// Lobby fan-out benchmark: many clients, all sockets of this one process, join the lobby at
// once; then one of them chats and the message goes to all. Reports how long the burst of
// joins took until every client held the full player list (each client's view is followed
// message by message: a run of list messages is the list, a notice adds or takes one name);
// the time until the last client has a chat (p50, p99) and the server's CPU per delivered
// message, beside a floor program that only reads the message and writes the same bytes to
// every connection, measured in the same way in the same run; and the server's memory per
// connected client once all are idle.
//
//   lobby_fanout [--clients 1000] [--rounds 300]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "tests/support/resident_memory.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Longest wait for any one step; a benchmark that hangs reports nothing.
constexpr auto kStepTimeout = 30s;
// Pause between two rounds, beyond the server's 2 ms between messages to one client.
constexpr auto kRoundGap = 5ms;
// The clients' accounts, from this uid up: none that a process of the host runs as.
constexpr uid_t kFirstAccount = 100000;

// The server being measured, stopped by a failing run: left behind, it would go on holding the
// caller's output open, and a pipeline reading that would wait for ever.
pid_t running = -1;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "lobby_fanout: %s\n", why.c_str());
  if (running > 0) kill(running, SIGKILL);
  std::exit(1);
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    Die("no free port");
  }
  close(fd);
  return ntohs(address.sin_port);
}

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    Die("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  running = pid;
  return pid;
}

int Dial(int port) {
  const auto deadline = Clock::now() + kStepTimeout;
  for (;;) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      const int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    if (Clock::now() > deadline) Die("cannot connect");
    std::this_thread::sleep_for(10ms);
  }
}

// Seconds of CPU (user and system) the process has used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string skip;
  for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
  long long user = 0, system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long RssKiB(pid_t pid) {
  const std::optional<long> kib = e2e::ResidentKib(pid);
  if (!kib) Die("the lobby has gone");
  return *kib;
}

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "c%04d", i);
  return name;
}

// The client of a name that Name made.
std::size_t ClientOf(std::string_view name) {
  std::size_t i = 0;
  if (name.size() < 2 ||
      std::from_chars(name.data() + 1, name.data() + name.size(), i).ec != std::errc{}) {
    Die("a name the benchmark never used: " + std::string(name));
  }
  return i;
}

// Who one client knows to be present, from the lobby's messages in order: a run of list
// messages is the whole list, a Connect or Disconnect notice adds or takes one name.
class Presence {
 public:
  explicit Presence(std::size_t clients) : known_(clients, false) {}

  void Read(std::string_view bytes) {
    framer_.Push(bytes, [this](std::string_view message, json::ChunkKind kind) {
      if (kind != json::ChunkKind::kMessage) Die("a message that is not one");
      Take(message);
    });
  }
  std::size_t Known() const { return count_; }

 private:
  void Take(std::string_view message) {
    const bool list = message.front() == lobby::CurrentlyConnected;
    if (list && !in_list_) Forget();
    in_list_ = list;
    if (list) {
      const auto record = lobby::Unmarshal<lobby::CurrentlyConnectedData>(message);
      if (record.error) Die("a list that does not decode");
      for (const std::string& name : record.value.Players) Set(ClientOf(name), true);
    } else if (message.front() == lobby::Connect || message.front() == lobby::Disconnect) {
      const auto record = lobby::Unmarshal<lobby::ConnectData>(message);  // the same record
      if (record.error) Die("a notice that does not decode");
      Set(ClientOf(record.value.From), message.front() == lobby::Connect);
    } else {
      Die("a message other than presence during the joins: " + std::string(message));
    }
  }
  void Set(std::size_t client, bool present) {
    if (client >= known_.size()) Die("a name the benchmark never used");
    if (known_[client] != present) count_ += present ? 1 : -1;
    known_[client] = present;
  }
  void Forget() {
    std::fill(known_.begin(), known_.end(), false);
    count_ = 0;
  }

  json::StreamFramer framer_ = lobby::MessageFramer(2048);
  std::vector<bool> known_;
  std::size_t count_ = 0;
  bool in_list_ = false;
};

// The clients' ends, all in one epoll set.
class Clients {
 public:
  Clients(int port, int count) : poller_(epoll_create1(EPOLL_CLOEXEC)) {
    for (int i = 0; i < count; ++i) {
      // Each client is a local account of its own, as players are: the lobby limits what one
      // account holds and sends, and names a socket's account by whoever made it.
      const int before = setfsuid(kFirstAccount + static_cast<uid_t>(i));
      const int fd = Dial(port);
      setfsuid(static_cast<uid_t>(before));
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u32 = static_cast<uint32_t>(fds_.size());
      epoll_ctl(poller_, EPOLL_CTL_ADD, fd, &event);
      fds_.push_back(fd);
    }
    received_.assign(fds_.size(), 0);
  }
  ~Clients() {
    for (const int fd : fds_) close(fd);
    close(poller_);
  }

  void Send(std::size_t client, const std::string& bytes) {
    if (send(fds_[client], bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size())) {
      Die("send failed");
    }
  }

  // Every client sends its name at once; returns when the last one knows everyone is present,
  // having read every message meanwhile. The lobby must then go quiet with every client's
  // view still whole.
  std::chrono::duration<double> JoinBurst() {
    const std::size_t count = fds_.size();
    std::vector<Presence> views(count, Presence(count));
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) {
      Send(i, std::string(1, lobby::Name) + "{\"name\":\"" + Name(static_cast<int>(i)) + "\"}");
    }
    std::size_t whole = 0;
    std::vector<bool> counted(count, false);
    Clock::time_point last{};
    const auto deadline = start + 20 * kStepTimeout;
    const auto read_some = [&](int timeout_ms) {
      const int n = epoll_wait(poller_, ready_.data(), static_cast<int>(ready_.size()), timeout_ms);
      for (int i = 0; i < n; ++i) {
        const uint32_t client = ready_[i].data.u32;
        const ssize_t got = read(fds_[client], buffer_.data(), buffer_.size());
        if (got <= 0) Die("a client was disconnected");
        views[client].Read(std::string_view(buffer_.data(), static_cast<std::size_t>(got)));
        const bool full = views[client].Known() == count;
        if (full && !counted[client]) {
          ++whole;
          last = Clock::now();
        } else if (!full && counted[client]) {
          --whole;
        }
        counted[client] = full;
      }
      return n;
    };
    while (whole < count) {
      read_some(1000);
      if (Clock::now() > deadline) Die("the burst of joins did not end");
    }
    while (read_some(500) > 0) {
      if (Clock::now() > deadline) Die("the lobby never went quiet");
    }
    for (const Presence& view : views) {
      if (view.Known() != count) Die("a client's view of the lobby is not whole at the end");
    }
    return last - start;
  }

  // Reads until every client has `bytes` more bytes; returns when the last one got them.
  Clock::time_point ReceiveEverywhere(std::size_t bytes) {
    std::fill(received_.begin(), received_.end(), 0);
    std::size_t missing = fds_.size();
    Clock::time_point last{};
    const auto deadline = Clock::now() + kStepTimeout;
    while (missing > 0) {
      const int n = epoll_wait(poller_, ready_.data(), static_cast<int>(ready_.size()), 1000);
      const auto now = Clock::now();
      if (now > deadline) Die("a message did not reach every client");
      for (int i = 0; i < n; ++i) {
        const uint32_t client = ready_[i].data.u32;
        const ssize_t got = read(fds_[client], buffer_.data(), buffer_.size());
        if (got <= 0) Die("a client was disconnected");
        const bool was_short = received_[client] < bytes;
        received_[client] += static_cast<std::size_t>(got);
        if (was_short && received_[client] >= bytes) {
          --missing;
          last = now;
        }
      }
    }
    return last;
  }

 private:
  int poller_;
  std::vector<int> fds_;
  std::vector<std::size_t> received_;
  std::array<epoll_event, 256> ready_;
  std::array<char, 64 * 1024> buffer_;
};

struct Figures {
  double p50_us = 0, p99_us = 0, cpu_ns_per_delivery = 0;
};

// One chat per round from a rotating sender, timed until every client has it.
Figures Rounds(Clients& clients, pid_t server, int count, int rounds, const std::string& sent,
               std::size_t delivered_bytes) {
  std::vector<double> latencies;
  const double cpu_before = CpuSeconds(server);
  for (int round = 0; round < rounds; ++round) {
    std::this_thread::sleep_for(kRoundGap);
    const auto start = Clock::now();
    clients.Send(static_cast<std::size_t>(round % count), sent);
    const auto last = clients.ReceiveEverywhere(delivered_bytes);
    latencies.push_back(std::chrono::duration<double, std::micro>(last - start).count());
  }
  const double cpu = CpuSeconds(server) - cpu_before;
  std::sort(latencies.begin(), latencies.end());
  const auto at = [&](double q) {
    return latencies[std::min(latencies.size() - 1,
                              static_cast<std::size_t>(q * latencies.size()))];
  };
  return {at(0.50), at(0.99), cpu * 1e9 / (static_cast<double>(rounds) * count)};
}

std::string Message(char type, const std::string& json) {
  return std::string(1, type) + json;
}

}  // namespace

int main(int argc, char** argv) {
  int count = 1000;
  int rounds = 300;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--clients") {
      count = std::atoi(argv[i + 1]);
    } else if (flag == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else {
      Die("unknown flag " + flag);
    }
  }
  if (count < 1 || count > 15000 || rounds < 1 || rounds > 100000) Die("out of range");
  if (geteuid() != 0) Die("run as root: each client is a local account of its own");
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  signal(SIGPIPE, SIG_IGN);

  // The lobby server: every client joins, then the chat rounds. Without records, whose
  // welcome lines would come amid the joins, and never in the operator's database.
  const int port = FreePort();
  const pid_t lobby =
      Spawn({QUARBEL_LOBBY_BIN, "--listen", "127.0.0.1:" + std::to_string(port), "--db", "off"});
  close(Dial(port));  // listening now
  std::this_thread::sleep_for(100ms);
  const long rss_empty = RssKiB(lobby);
  Figures server;
  long rss_full = 0;
  std::chrono::duration<double> joins{};
  const std::string chat = Message(1, R"({"from":"c0000","message":"hello everyone"})");
  {
    Clients clients(port, count);
    joins = clients.JoinBurst();
    rss_full = RssKiB(lobby);
    // Every sender is c0000 on the wire; the server puts each one's own name in.
    server = Rounds(clients, lobby, count, rounds, chat, chat.size());
  }
  kill(lobby, SIGTERM);
  waitpid(lobby, nullptr, 0);
  running = -1;

  // The floor: the same bytes out to every connection, nothing else.
  const int floor_port = FreePort();
  const pid_t floor_pid =
      Spawn({QUARBEL_LOBBY_FANOUT_FLOOR_BIN, std::to_string(floor_port), std::to_string(count)});
  Figures floor;
  {
    Clients clients(floor_port, count);
    std::this_thread::sleep_for(100ms);
    floor = Rounds(clients, floor_pid, count, rounds, chat, chat.size());
  }
  waitpid(floor_pid, nullptr, 0);
  running = -1;

  std::printf("lobby fan-out: %d clients, %d rounds, %zu-byte message\n", count, rounds,
              chat.size());
  std::printf("%-8s %14s %14s %20s\n", "", "p50 last (us)", "p99 last (us)", "CPU/delivery (ns)");
  std::printf("%-8s %14.0f %14.0f %20.0f\n", "lobby", server.p50_us, server.p99_us,
              server.cpu_ns_per_delivery);
  std::printf("%-8s %14.0f %14.0f %20.0f\n", "floor", floor.p50_us, floor.p99_us,
              floor.cpu_ns_per_delivery);
  std::printf("ratios: CPU %.2fx (target <= 1.5), p99 %.2fx (target <= 3)\n",
              server.cpu_ns_per_delivery / floor.cpu_ns_per_delivery, server.p99_us / floor.p99_us);
  std::printf(
      "lobby memory: %.1f KiB per idle client (target <= 24; RSS %ld KiB empty, %ld KiB full)\n",
      static_cast<double>(rss_full - rss_empty) / count, rss_empty, rss_full);
  std::printf("join burst: %d clients joined at once in %.2f s, each then knowing all %d\n", count,
              joins.count(), count);
  return 0;
}
