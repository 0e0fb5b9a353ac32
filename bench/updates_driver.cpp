// CPU per game update: the real client fed "All" updates as fast as it draws them, beside a
// floor program that makes only the system calls an update needs (one read, three writes).
//
//   updates_driver QUARBEL UPDATES_FLOOR [COUNT]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/updates_play.hpp"

namespace {

constexpr int kDefaultCount = 200000;  // updates per program
constexpr int kRounds = 20;            // turns taken by the two, so load changes hit both alike

struct Figures {
  std::chrono::nanoseconds cpu{};
  std::chrono::nanoseconds wall{};

  void Add(e2e::PtyProcess& child, e2e::Connection& game_conn, int count) {
    const auto cpu0 = bench::CpuSoFar(child);
    const auto t0 = bench::Clock::now();
    bench::FeedUpdates(child, game_conn, count);
    wall += bench::Clock::now() - t0;
    cpu += bench::CpuSoFar(child) - cpu0;
  }
  void Print(const char* who, int count) const {
    std::printf("  %-7s %.2f us CPU per update (%.2f us wall)\n", who, bench::Micros(cpu) / count,
                bench::Micros(wall) / count);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::Die("usage: updates_driver QUARBEL UPDATES_FLOOR [COUNT]");
  const int count = argc > 3 ? std::atoi(argv[3]) : kDefaultCount;
  bench::ClientBesideFloor run(argv[1], argv[2]);

  Figures client, floor;
  for (int round = 0; round < kRounds; ++round) {
    client.Add(run.client, run.client_game, count / kRounds);
    floor.Add(run.floor, run.floor_game, count / kRounds);
  }
  run.client.Write("q");
  bench::Reap(run.client);
  run.floor_game.Close();  // the floor ends at the end of its stream
  bench::Reap(run.floor);

  const int fed = count / kRounds * kRounds;
  std::printf("updates: %d \"All\" updates of %zu bytes to each program, in %d turns\n", fed,
              bench::AllUpdate(0).size(), kRounds);
  client.Print("client", fed);
  floor.Print("floor", fed);
  std::printf("  ratio   %.2fx CPU (target <= 1.3x)\n",
              static_cast<double>(client.cpu.count()) / static_cast<double>(floor.cpu.count()));
}
