// The floor for the game server benchmark: the least a server can do for the same load. It
// accepts the players, then every tick writes one record of the given size to each of them,
// two per match, and nothing else: no reading, no game, no encoding. With --threads N the
// players are shared out among N threads, each with its own clock, as the server's shards are.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "game_server_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// A record of exactly `bytes` bytes in the form the server sends.
std::string RecordOf(std::size_t bytes) {
  const std::string head = R"({"FieldPath":"All","Value":")";
  const std::string tail = R"("})";
  return head + std::string(bytes - head.size() - tail.size(), 'A') + tail;
}

// Writes `record` to each of `players` once per period, for ever.
void SendEveryTick(const std::vector<int>& players, const std::string& record, long period_ns) {
  timespec next{};
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    next.tv_nsec += period_ns;
    if (next.tv_nsec >= 1'000'000'000L) {
      next.tv_nsec -= 1'000'000'000L;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    for (int fd : players) {
      if (::send(fd, record.data(), record.size(), MSG_NOSIGNAL) < 0) Die("send");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int matches = 500;
  int tick_rate = 30;
  std::size_t record_bytes = 346;
  int threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--matches") matches = std::atoi(argv[i + 1]);
    if (flag == "--tick-rate") tick_rate = std::atoi(argv[i + 1]);
    if (flag == "--record-bytes") record_bytes = std::strtoul(argv[i + 1], nullptr, 10);
    if (flag == "--threads") threads = std::atoi(argv[i + 1]);
  }
  if (matches < 1 || tick_rate < 1 || record_bytes < 64 || threads < 1) {
    std::fprintf(stderr,
                 "usage: game_server_floor [--matches N] [--tick-rate N] "
                 "[--record-bytes N >= 64] [--threads N]\n");
    return 2;
  }

  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 4096) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    Die("listen");
  }
  std::fprintf(stderr, "listening address=127.0.0.1:%d\n", ntohs(addr.sin_port));

  // Shared out two by two, as the server places whole matches.
  std::vector<std::vector<int>> players(static_cast<std::size_t>(threads));
  for (int i = 0; i < 2 * matches; ++i) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) Die("accept");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    players[static_cast<std::size_t>(i / 2 % threads)].push_back(fd);
  }

  const std::string record = RecordOf(record_bytes);
  const long period_ns = 1'000'000'000L / tick_rate;
  std::vector<std::thread> senders;
  for (const std::vector<int>& share : players) {
    senders.emplace_back(SendEveryTick, std::cref(share), std::cref(record), period_ns);
  }
  for (std::thread& sender : senders) sender.join();
}
