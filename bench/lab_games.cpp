/*
 * Runs game servers on the lab's hosts and plays the lobby towards them, for benchmarks that
 * measure the relay. StartGameServer returns once the log shows the network link is up; Announce
 * then takes the same socket path and hands over the matches. Connections to a leaf are dialled
 * inside the host's network namespace, which InsideHost enters and leaves by scope. A failed step
 * ends the process with status 2, so callers get no error to check.
 */
#include "bench/lab_games.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "internal/server/link/wire.hpp"

namespace bench {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "lab_games: %s\n", why.c_str());
  std::exit(2);
}

}  // namespace

// setns moves the calling thread alone, so the way back is read from thread-self, and before the
// move: afterwards the same path would name the host's namespace.
InsideHost::InsideHost(const lab::Lab& net, std::string_view host)
    : saved_(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
  // In() names the namespace as nsenter's --net=PATH.
  const std::string flag = net.In(host, {"true"}).at(1);
  // Drops the six characters of "--net=", so "--net=/a/b" opens /a/b.
  const support::UniqueFd theirs(::open(flag.substr(6).c_str(), O_RDONLY | O_CLOEXEC));
  if (!saved_ || !theirs || ::setns(theirs.get(), CLONE_NEWNET) != 0) {
    Die("cannot enter " + std::string(host));
  }
}

InsideHost::~InsideHost() {
  // Has to run on the thread that entered, as setns again acts on the caller alone.
  if (::setns(saved_.get(), CLONE_NEWNET) != 0) Die("cannot come back to the benchmark's network");
}

void GameServer::Await(std::string_view text) const {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Reads the whole log afresh each round, so text written before the call counts too, and a
    // file not there yet is just empty.
    std::ifstream file(log);
    const std::string seen((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    if (seen.find(text) != std::string::npos) return;
    std::this_thread::sleep_for(20ms);
  }
  Die("no \"" + std::string(text) + "\" in " + log);
}

GameServer StartGameServer(const lab::Lab& net, const e2e::TempFolder& folder,
                           const std::string& host, const std::vector<std::string>& flags) {
  std::vector<std::string> argv = {QUARBEL_GAME_BIN, "--link", folder / (host + ".sock")};
  argv.insert(argv.end(), flags.begin(), flags.end());
  for (const std::string& flag : net.NetworkFlags(host)) argv.push_back(flag);
  e2e::PtyOptions options = net.Server(host, argv);
  options.stderr_to_pipe = false;
  options.stderr_path = folder / (host + "-game.log");
  GameServer game{std::make_unique<e2e::PtyProcess>(options), options.stderr_path};
  game.Await("msg=\"network link up\"");
  return game;
}

support::UniqueFd Announce(const std::string& path,
                           const std::vector<server_link::Announcement>& games) {
  support::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The last byte stays zero from the initialisation and ends the path.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool connected = false;
  // Up to 100 tries, 50 ms apart, give the socket about five seconds to start accepting.
  for (int i = 0; i < 100 && !connected; ++i) {
    connected = ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!connected) std::this_thread::sleep_for(50ms);
  }
  if (!connected) Die("no link at " + path);
  std::string frames = server_link::EncodeFrame(server_link::Hello{});
  for (const server_link::Announcement& game : games) frames += server_link::EncodeFrame(game);
  frames += server_link::EncodeFrame(server_link::Synced{});
  // One send may take only part of the frames; the next goes on from there.
  for (std::size_t sent = 0; sent < frames.size();) {
    const ssize_t n = ::send(fd.get(), frames.data() + sent, frames.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) Die("cannot announce on " + path);
    sent += static_cast<std::size_t>(n);
  }
  // The link lasts as long as the caller keeps this descriptor.
  return fd;
}

natsConnection* ConnectToLeaf(const lab::Lab& net, const std::string& host) {
  std::ifstream file(net.PasswordFile(host));
  std::string password;
  if (!std::getline(file, password)) Die("no password for " + host);
  while (!password.empty() && password.back() == '\r') password.pop_back();
  natsOptions* options = nullptr;
  natsOptions_Create(&options);
  natsOptions_SetURL(options, "nats://127.0.0.1:4222");
  natsOptions_SetUserInfo(options, host.c_str(), password.c_str());
  natsOptions_SetSendAsap(options, true);
  natsConnection* connection = nullptr;
  {
    InsideHost inside(net, host);
    if (natsConnection_Connect(&connection, options) != NATS_OK) Die(host + "'s leaf refuses");
  }
  natsOptions_Destroy(options);
  return connection;
}

pong::GameState MidMatchState() {
  pong::GameState state;
  state.Score =
      std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 3}, {"Player2", 2}});
  state.Player1.Pos = {-95, 12.5f};
  state.Player1.Size = {2, 10};
  state.Player2.Pos = {95, -7.25f};
  state.Player2.Size = {2, 10};
  return state;
}

}  // namespace bench
