/*
 * Starts lobbies on the lab's hosts and joins players to them as plain sockets of this process.
 * StartLobbies comes first, since a dial is tried only once; JoinPlayers then connects and names
 * the players, and Drain reads away what the lobbies answer. The sockets are bare descriptors that
 * the caller has to close. A failure ends the process with status 1.
 */
#include "bench/lab_players.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "internal/lobby/lobby_messages.hpp"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

// Reaches the lobby of whichever namespace the calling thread is in, so JoinPlayers enters the
// host's first.
int DialLobby() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(12345);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    Die("lab_players", std::string("dial the lobby: ") + std::strerror(errno));
  }
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

}  // namespace

void Die(const std::string& program, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", program.c_str(), why.c_str());
  std::exit(1);
}

std::vector<std::unique_ptr<e2e::PtyProcess>> StartLobbies(const lab::Lab& net,
                                                           const e2e::TempFolder& folder,
                                                           const std::vector<std::string>& hosts) {
  std::vector<std::unique_ptr<e2e::PtyProcess>> lobbies;
  for (const std::string& host : hosts) {
    // The players' sockets all belong to this process's one account, so the limit per account is
    // set far above their number.
    std::vector<std::string> argv{QUARBEL_LOBBY_BIN, "--db", "off", "--account-connections",
                                  "1000000"};
    for (const std::string& flag : net.NetworkFlags(host)) argv.push_back(flag);
    e2e::PtyOptions options;
    options.argv = net.In(host, argv);
    options.stderr_path = folder / (host + "-lobby.log");
    options.stdout_path = options.stderr_path;
    lobbies.push_back(std::make_unique<e2e::PtyProcess>(options));
  }
  // One pause after the loop serves all the lobbies.
  std::this_thread::sleep_for(std::chrono::seconds(1));  // they listen and reach their leaves
  return lobbies;
}

std::vector<int> JoinPlayers(const lab::Lab& net, const std::string& host, int count,
                             const std::string& prefix) {
  // /proc/self stands for the main thread, so the caller should be in that thread's namespace to
  // come back to its own.
  const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  // In() names the namespace as nsenter's --net=PATH.
  const std::string path = net.In(host, {"true"})[1].substr(6);
  const int theirs = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (own < 0 || theirs < 0 || ::setns(theirs, CLONE_NEWNET) != 0) {
    Die("lab_players", "cannot enter the namespace of " + host);
  }
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) fds.push_back(DialLobby());
  // The sockets stay connected in the host's namespace; only the thread leaves it.
  if (::setns(own, CLONE_NEWNET) != 0) Die("lab_players", "cannot come back from " + host);
  ::close(own);
  ::close(theirs);
  // Names go out once all are connected, so the joins come close together. Player i is fds[i]:
  // prefix "p" gives p0, p1 and so on.
  for (int i = 0; i < count; ++i) {
    const std::string name = (prefix.empty() ? host : prefix) + std::to_string(i);
    WriteAll(fds[i], lobby::Marshal(lobby::NameData{name}, lobby::Name).value);
  }
  return fds;
}

void Drain(const std::vector<int>& fds, std::chrono::milliseconds quiet) {
  const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Carries the index into `fds`, which the read below uses to find the socket.
    epoll_event event{EPOLLIN, {.u64 = i}};
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fds[i], &event);
  }
  char buffer[65536];
  epoll_event events[256];
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    // Zero means a full `quiet` without data; an interrupted wait gives -1, reads nothing and
    // waits again.
    const int n = ::epoll_wait(epoll, events, 256, static_cast<int>(quiet.count()));
    if (n == 0) break;
    // What does not fit the buffer, or the 256 events, is reported again by the next wait.
    for (int e = 0; e < n; ++e) (void)::recv(fds[events[e].data.u64], buffer, sizeof buffer, 0);
  }
  ::close(epoll);
}

void WriteAll(int fd, const std::string& bytes) {
  // A partial write counts as a failure too. MSG_NOSIGNAL turns a closed connection into an error
  // here instead of a SIGPIPE.
  if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) {
    Die("lab_players", "a write to the lobby failed");
  }
}

}  // namespace bench
