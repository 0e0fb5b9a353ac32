// Peak memory of the client over a whole game beside a minimal program that links the same
// protobuf runtime with one registered message, and the client's CPU while it waits.
//
//   rss_driver QUARBEL RSS_FLOOR

#include <cstdio>
#include <thread>

#include "bench/updates_play.hpp"

namespace {

constexpr auto kIdle = std::chrono::seconds(2);  // how long each wait is watched
constexpr int kUpdates = 20000;                  // updates drawn during the game
constexpr int kMoves = 1000;                     // key presses during the game

// The child's CPU time over an idle spell, once what it was doing has settled.
double IdleCpuMs(const e2e::PtyProcess& child) {
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before = bench::CpuSoFar(child);
  std::this_thread::sleep_for(kIdle);
  return bench::Micros(bench::CpuSoFar(child) - before) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::Die("usage: rss_driver QUARBEL RSS_FLOOR");
  bench::Servers servers;

  long client_kib;
  double lobby_idle_ms, game_idle_ms;
  {
    e2e::PtyProcess quarbel(bench::Program(argv[1]));
    e2e::Connection lobby = bench::JoinLobby(quarbel, servers);
    lobby_idle_ms = IdleCpuMs(quarbel);
    e2e::Connection game = bench::StartGame(quarbel, servers, lobby);
    bench::FeedUpdates(quarbel, game, kUpdates / 2);
    for (int i = 0; i < kMoves; ++i) bench::PressAndAwaitRecord(quarbel, game, i % 2 ? "w" : "s");
    bench::FeedUpdates(quarbel, game, kUpdates / 2);
    game_idle_ms = IdleCpuMs(quarbel);
    quarbel.Write("q");
    client_kib = bench::Reap(quarbel).ru_maxrss;
  }
  long floor_kib;
  {
    e2e::PtyProcess program(bench::Program(argv[2]));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program.Write("q\n");  // its terminal is left as it found it, reading lines
    floor_kib = bench::Reap(program).ru_maxrss;
  }
  std::printf("rss: peak resident memory over a game of %d updates and %d moves\n", kUpdates,
              kMoves);
  std::printf("  client  %ld KiB\n", client_kib);
  std::printf("  floor   %ld KiB (protobuf runtime, one registered message)\n", floor_kib);
  std::printf("  ratio   %.2fx (target <= 1.2x)\n",
              static_cast<double>(client_kib) / static_cast<double>(floor_kib));
  std::printf("idle CPU over %lld s: lobby %.3f ms, game between updates %.3f ms (target 0)\n",
              static_cast<long long>(kIdle.count()), lobby_idle_ms, game_idle_ms);
}
