#include "bench/updates_play.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "internal/pong/pong.hpp"
#include "tests/e2e/harness/private_network.hpp"

namespace bench {
namespace {

constexpr int kWaitMs = 10000;  // ms any single step of the play may take before giving up

support::UniqueFd Listen(std::uint16_t port) {
  support::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    Die("listen on port " + std::to_string(port) + ": " + std::strerror(errno));
  }
  return fd;
}

void WaitReadable(int fd, std::string_view what) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, kWaitMs) != 1) Die("timed out waiting for " + std::string(what));
}

}  // namespace

std::string ReadExactly(int fd, std::size_t n) {
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    WaitReadable(fd, "a connection");
    const ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r <= 0) Die("connection ended early");
    got += static_cast<std::size_t>(r);
  }
  return out;
}

void Die(std::string_view what) {
  std::fprintf(stderr, "benchmark failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

PtyChild::PtyChild(const std::vector<std::string>& argv) {
  termios tio{};
  cfmakeraw(&tio);
  tio.c_lflag |= ICANON | ISIG | IEXTEN;  // a line-editing terminal, echo off
  tio.c_iflag |= ICRNL;
  tio.c_oflag |= OPOST | ONLCR;
  tio.c_cc[VMIN] = 1;
  winsize size{24, 80, 0, 0};
  int master = -1;
  pid_ = ::forkpty(&master, nullptr, &tio, &size);
  if (pid_ < 0) Die(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  master_.reset(master);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
}

PtyChild::~PtyChild() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void PtyChild::Type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_.get(), bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EAGAIN && errno != EINTR) {
      Die(std::string("typing: ") + std::strerror(errno));
    }
  }
}

std::string PtyChild::ReadUntil(std::string_view text) {
  std::string seen;
  char buf[4096];
  while (seen.find(text) == std::string::npos) {
    WaitReadable(master_.get(), text);
    const ssize_t n = ::read(master_.get(), buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      Die("terminal ended before \"" + std::string(text) + "\"; saw: " + seen);
    }
  }
  return seen;
}

std::size_t PtyChild::DrainLines() {
  std::size_t lines = 0;
  char buf[8192];
  for (ssize_t n; (n = ::read(master_.get(), buf, sizeof buf)) > 0;) {
    for (ssize_t i = 0; i < n; ++i) lines += buf[i] == '\n';
  }
  return lines;
}

rusage PtyChild::Reap() {
  rusage usage{};
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (::wait4(pid_, &status, WNOHANG, &usage) == 0) {
    if (Clock::now() > deadline) Die("the child did not end");
    DrainLines();
    ::usleep(1000);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("the child did not end cleanly");
  pid_ = -1;
  return usage;
}

std::chrono::nanoseconds PtyChild::CpuSoFar() const {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
    Die("reading the child's CPU time");
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

Servers ListenInPrivateNetwork() {
  if (std::string why = e2e::EnterPrivateNetwork(); !why.empty()) Die(why);
  return Servers{Listen(12345), Listen(42069)};
}

support::UniqueFd AcceptOne(int listener) {
  WaitReadable(listener, "a connection to accept");
  support::UniqueFd conn(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
  if (!conn) Die(std::string("accept: ") + std::strerror(errno));
  return conn;
}

support::UniqueFd JoinLobby(PtyChild& client, const Servers& servers) {
  client.ReadUntil("Please enter your username");
  client.Type("bench\n");
  support::UniqueFd lobby_conn = AcceptOne(servers.lobby.get());
  ReadExactly(lobby_conn.get(), 17);  // the Name message
  client.ReadUntil("Waiting for an exit message");
  return lobby_conn;
}

support::UniqueFd StartGame(PtyChild& client, const Servers& servers, int lobby_conn) {
  SendAll(lobby_conn, "\x05{\"accepter\":\"bob\",\"game_id\":\"g1\"}");
  // The interrupt that asks for Enter is queued after its text; once a later message's text
  // shows, it waits for the line.
  SendAll(lobby_conn, "\x09{\"from\":\"carl\"}");
  client.ReadUntil("carl has connected");
  client.Type("\n");
  support::UniqueFd game = AcceptOne(servers.game.get());
  if (ReadExactly(game.get(), 8) != "g1:bench") Die("wrong opening text");
  client.ReadUntil("\x1b[?25l");
  return game;
}

void FeedUpdates(PtyChild& child, int game_conn, int count) {
  constexpr int kDistinct = 1000;  // updates made ahead and sent in turn
  std::vector<std::string> updates;
  for (int i = 0; i < kDistinct; ++i) updates.push_back(AllUpdate(i));
  std::size_t lines = 0;
  for (int i = 0; i < count; ++i) {
    SendAll(game_conn, updates[i % kDistinct]);
    const std::size_t drawn = 2 * static_cast<std::size_t>(i + 1);
    while ((lines += child.DrainLines()) < drawn) WaitReadable(child.master(), "a drawing");
  }
}

std::chrono::nanoseconds PressAndAwaitRecord(PtyChild& child, int game_conn, std::string_view key) {
  char buf[4096];
  const auto t0 = Clock::now();
  child.Type(key);
  for (bool arrived = false; !arrived;) {  // a record ends with its only "}"
    WaitReadable(game_conn, "a movement record");
    const ssize_t n = ::read(game_conn, buf, sizeof buf);
    if (n <= 0) Die("game connection ended");
    arrived = std::find(buf, buf + n, '}') != buf + n;
  }
  return Clock::now() - t0;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die(std::string("send: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

std::string AllUpdate(int i) {
  pong::GameState state;
  state.Message = "Rally on!";
  state.Score = std::make_shared<const pong::ScoreTable>(
      pong::ScoreTable{{"Player1", i % 5}, {"Player2", (i / 5) % 5}});
  state.Player1.Pos = {-90, static_cast<float>(i % 80 - 40) + 0.5f};
  state.Player1.Size = {2, 10};
  state.Player2.Pos = {90, static_cast<float>(40 - i % 80) - 0.25f};
  state.Player2.Size = {2, 10};
  state.Ball.Pos = {static_cast<float>(i % 180 - 90) * 1.25f, static_cast<float>(i % 90 - 45)};
  state.Ball.Vel = {1.5f, -0.75f};
  auto inner = pong::Encode(state);
  auto outer = pong::Encode(pong::StateUpdate{"All", inner.value});
  if (inner.error || outer.error) Die("encoding an update");
  return outer.value;
}

long RssKib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  Die("no VmRSS for process " + std::to_string(pid));
}

double Micros(std::chrono::nanoseconds d) {
  return static_cast<double>(d.count()) / 1000.0;
}

std::chrono::nanoseconds CpuOf(const rusage& r) {
  auto ns = [](const timeval& t) {
    return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
  };
  return ns(r.ru_utime) + ns(r.ru_stime);
}

}  // namespace bench
