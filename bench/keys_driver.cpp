// Latency of a key press: from "w" typed on the client's terminal until its movement record
// arrives at the game server, beside a floor program that reads the key and writes a record
// in one thread.
//
//   keys_driver QUARBEL KEYS_FLOOR [PRESSES]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench/updates_play.hpp"

namespace {

constexpr int kDefaultPresses = 5000;
constexpr int kRounds = 20;  // turns taken by the two, so load changes hit both alike
constexpr auto kPace = std::chrono::milliseconds(2);  // between presses: the program idles

// Presses "w" `presses` times, each once the previous record has arrived and a pause passed;
// adds each latency to `latencies`.
void Press(e2e::PtyProcess& child, e2e::Connection& game_conn, int presses,
           std::vector<double>& latencies) {
  for (int i = 0; i < presses; ++i) {
    std::this_thread::sleep_for(kPace);
    child.Output();  // reads what the terminal holds, so that it never fills
    latencies.push_back(bench::Micros(bench::PressAndAwaitRecord(child, game_conn, "w")));
  }
}

double Percentile(std::vector<double>& v, int p) {
  std::sort(v.begin(), v.end());
  return v[v.size() * p / 100];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) bench::Die("usage: keys_driver QUARBEL KEYS_FLOOR [PRESSES]");
  const int presses = argc > 3 ? std::atoi(argv[3]) : kDefaultPresses;
  bench::ClientBesideFloor run(argv[1], argv[2]);

  std::vector<double> client, floor;
  for (int round = 0; round < kRounds; ++round) {
    Press(run.client, run.client_game, presses / kRounds, client);
    Press(run.floor, run.floor_game, presses / kRounds, floor);
  }
  run.client.Write("q");
  bench::Reap(run.client);
  run.floor.Write("q");
  bench::Reap(run.floor);

  const double c50 = Percentile(client, 50), c99 = Percentile(client, 99);
  const double f50 = Percentile(floor, 50), f99 = Percentile(floor, 99);
  std::printf("keys: %zu presses of \"w\" to each program, %lld ms apart, in %d turns\n",
              client.size(), static_cast<long long>(kPace.count()), kRounds);
  std::printf("  client  p50 %.1f us  p99 %.1f us\n", c50, c99);
  std::printf("  floor   p50 %.1f us  p99 %.1f us\n", f50, f99);
  std::printf("  ratio   p50 %.2fx (target <= 1.6x)  p99 %.2fx\n", c50 / f50, c99 / f99);
}
