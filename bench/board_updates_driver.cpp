// CPU per server update of quarbel-board at 30 updates a second and under a flood of 2,000 a
// second, beside quarbel's at 30 a second, each fed "All" updates at a steady pace by a test
// game server for the same time; the board's CPU while nothing comes. Under the flood, the
// board's frames a second (from the rate lines of its --log) and its resident memory before
// and after.
//
//   board_updates_driver QUARBEL QUARBEL_BOARD [SECONDS]

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/updates_play.hpp"
#include "internal/lobby/lobby_messages.hpp"
#include "tests/support/resident_memory.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kDefaultSeconds = 10;       // of each feed
constexpr int kSlow = 30;                 // updates a second: the game server's tick rate
constexpr int kFlood = 2000;              // updates a second
constexpr std::chrono::seconds kIdle{2};  // on the game screen with nothing coming

struct Feed {
  int updates = 0;
  std::chrono::nanoseconds cpu{};
  long rss_before_kib = 0;
  long rss_after_kib = 0;

  double MicrosPerUpdate() const { return bench::Micros(cpu) / updates; }
};

// Sends `per_second` updates a second for `seconds`, reading the child's terminal meanwhile so
// that it never waits on it; then gives it a moment to draw the last one.
Feed FeedAtRate(e2e::PtyProcess& child, e2e::Connection& game, int per_second, int seconds) {
  constexpr int kDistinct = 1000;  // updates made ahead and sent in turn
  std::vector<std::string> updates;
  for (int i = 0; i < kDistinct; ++i) updates.push_back(bench::AllUpdate(i));
  Feed feed;
  feed.updates = per_second * seconds;
  feed.rss_before_kib = e2e::ResidentKib(child.pid()).value_or(0);
  const auto cpu0 = bench::CpuSoFar(child);
  const auto t0 = bench::Clock::now();
  const auto gap = std::chrono::nanoseconds(1s) / per_second;
  auto drain_until = [&](bench::Clock::time_point due) {
    for (auto now = bench::Clock::now(); now < due; now = bench::Clock::now()) {
      const auto left = std::min<std::chrono::nanoseconds>(due - now, 1ms);
      const timespec wait{0, static_cast<long>(left.count())};
      pollfd p{child.master(), POLLIN, 0};
      if (::ppoll(&p, 1, &wait, nullptr) > 0) child.Output();
    }
  };
  for (int i = 0; i < feed.updates; ++i) {
    drain_until(t0 + i * gap);
    if (!game.Write(updates[i % kDistinct])) bench::Die("the game connection failed");
  }
  drain_until(bench::Clock::now() + 100ms);
  feed.cpu = bench::CpuSoFar(child) - cpu0;
  feed.rss_after_kib = e2e::ResidentKib(child.pid()).value_or(0);
  return feed;
}

// Leads a board named bench into game g1 as an inviter whom bob accepted: the lobby says
// Accepted, Enter starts the game. Returns the game connection once the game screen is drawn;
// `lobby` must stay open for the rest of the run.
e2e::Connection BoardIntoGame(e2e::PtyProcess& board, bench::Servers& servers,
                              std::optional<e2e::Connection>& lobby) {
  lobby = bench::Accept(servers.lobby);
  lobby->ReadExactly(17);  // the Name message
  lobby->Write(
      lobby::Marshal(lobby::CurrentlyConnectedData{{"bench", "bob"}}, lobby::CurrentlyConnected)
          .value +
      lobby::Marshal(lobby::AcceptedData{"bob", "g1"}, lobby::Accepted).value);
  board.ReadUntil("Press Enter to connect to the game");
  board.Write("\r");
  e2e::Connection game = bench::Accept(servers.game);
  if (game.ReadExactly(8) != "g1:bench") bench::Die("wrong opening text");
  board.ReadUntil("concedes");
  return game;
}

// The rate lines the board logged from byte `from` of its log on: frames drawn in each second.
std::vector<int> FramesPerSecond(const std::string& log_path, std::streamoff from) {
  std::ifstream in(log_path);
  in.seekg(from);
  std::vector<int> frames;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" rates frames=");
    if (at != std::string::npos) frames.push_back(std::atoi(line.c_str() + at + 14));
  }
  return frames;
}

std::streamoff SizeOf(const std::string& path) {
  std::ifstream in(path, std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::Die("usage: board_updates_driver QUARBEL QUARBEL_BOARD [SECONDS]");
  const int seconds = argc > 3 ? std::atoi(argv[3]) : kDefaultSeconds;
  ::setenv("TERM", "xterm-256color", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  bench::Servers servers;
  char log_path[] = "/tmp/board_updates_XXXXXX";
  const int log_fd = ::mkstemp(log_path);
  if (log_fd < 0) bench::Die("cannot make a log file");
  ::close(log_fd);

  Feed client_slow;
  {
    e2e::PtyProcess quarbel(bench::Program(argv[1]));
    e2e::Connection lobby = bench::JoinLobby(quarbel, servers);
    e2e::Connection game = bench::StartGame(quarbel, servers, lobby);
    client_slow = FeedAtRate(quarbel, game, kSlow, seconds);
  }
  e2e::PtyOptions board_program = bench::Program(argv[2]);
  board_program.argv.insert(board_program.argv.end(), {"--name", "bench", "--log", log_path});
  e2e::PtyProcess board(board_program);
  std::optional<e2e::Connection> lobby;
  e2e::Connection game = BoardIntoGame(board, servers, lobby);
  // Nothing comes: what the board costs only by being on the game screen.
  const auto idle0 = bench::CpuSoFar(board);
  std::this_thread::sleep_for(kIdle);
  const double idle_us_per_s = bench::Micros(bench::CpuSoFar(board) - idle0) / kIdle.count();
  const Feed board_slow = FeedAtRate(board, game, kSlow, seconds);
  const std::streamoff flood_log = SizeOf(log_path);
  const Feed board_flood = FeedAtRate(board, game, kFlood, seconds);
  const std::vector<int> frames = FramesPerSecond(log_path, flood_log);
  ::unlink(log_path);

  std::printf("board updates: \"All\" updates of %zu bytes, %d s at each rate, 80x24 terminal\n",
              bench::AllUpdate(0).size(), seconds);
  std::printf("  quarbel at %4d/s: %8.2f us CPU per update\n", kSlow,
              client_slow.MicrosPerUpdate());
  std::printf("  board   at %4d/s: %8.2f us CPU per update (%.2fx quarbel's, target <= 2x)\n",
              kSlow, board_slow.MicrosPerUpdate(),
              board_slow.MicrosPerUpdate() / client_slow.MicrosPerUpdate());
  std::printf("  board   idle:      %8.2f us CPU a second\n", idle_us_per_s);
  std::printf("  board   at %4d/s: %8.2f us CPU per update, %.1f%% of a CPU\n", kFlood,
              board_flood.MicrosPerUpdate(),
              100.0 * static_cast<double>(board_flood.cpu.count()) / (seconds * 1e9));
  if (frames.empty()) bench::Die("the board logged no frame rates");
  // The first and last lines may cover part of a second only.
  std::printf("  frames a second under the flood: max %d, in each second:",
              *std::max_element(frames.begin(), frames.end()));
  for (int f : frames) std::printf(" %d", f);
  std::printf(" (target <= 60)\n");
  std::printf("  board memory: %ld KiB before the flood, %ld KiB after\n",
              board_flood.rss_before_kib, board_flood.rss_after_kib);
}
