// Key press to the moved paddle's record at the remote player, through the relay: on a lab of
// two hosts, bob of tilde plays a match that alpha's game server runs (1,000 ticks a second,
// so that the wait for a tick is at most 1 ms); each of his moves is timed from its write to the
// first state that shows his paddle moved. Ann, his opponent on alpha itself, moves in turn with
// him: her time is the match's own share (its tick, a local socket), and bob's beyond hers is the
// relay's. Beside it, a floor in the same run: the same bytes through the same NATS servers, a
// move from tilde to alpha and a state of the same size back, with nothing between. Once with
// plain links and once with each link delayed 50 ms each way, or only with `--delay`'s.
//
//   relay_latency [--moves 200] [--delay 0|50]
//
// Every wait is bounded; it runs in a private network namespace of its own.
#include <nats/nats.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/lab_games.hpp"
#include "internal/pong/match.hpp"
#include "internal/pong/pong.hpp"
#include "tests/lab/lab.hpp"
#include "tests/support/private_network.hpp"
#include "tests/support/pty_process.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/test_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "relay_latency: %s\n", what.c_str());
  std::exit(2);
}

struct Figures {
  double p50_ms = 0, p99_ms = 0;
};

Figures Of(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

// The bytes of a state record in mid-match, as the relay carries it back.
std::size_t StateBytes() {
  pong::GameState state = bench::MidMatchState();
  state.Message = "Player1 scores";
  state.Ball = {{13.4f, -22.7f}, {60, 14.2f}};
  return std::string("r12345 ").size() +
         pong::Encode(pong::StateUpdate{"All", pong::Encode(state).value}).value.size();
}

std::string Move(pong::Side side, float y) {
  const bool first = side == pong::Side::Player1;
  return pong::Encode(
             pong::StateUpdate{first ? "Player1.Pos" : "Player2.Pos",
                               pong::Encode(pong::Vector{first ? -95.0f : 95.0f, y}).value})
      .value;
}

// One player of the match, and the time from each of its moves to the first state it reads that
// shows its paddle there.
struct Mover {
  e2e::Connection connection;
  pong::Side side;
  float y = 0;

  // `other` is the opponent, whose states are read and dropped meanwhile: a player who does not
  // read is dropped by the server, and a delayed link's moves are long.
  double TimeMove(e2e::Connection& other) {
    y = y == 2.0f ? -2.0f : 2.0f;  // one tick's move at the paddle speed given
    connection.TakeArrived(0ms);   // states from before the move
    const auto sent = Clock::now();
    connection.Write(Move(side, y));
    std::string pending;
    while (Clock::now() - sent < 5s) {
      pending += connection.TakeArrived(1ms);
      other.TakeArrived(0ms);
      std::size_t end;
      while ((end = pending.find("\"}")) != std::string::npos) {
        const std::string record = pending.substr(0, end + 2);
        pending.erase(0, end + 2);
        pong::StateUpdate update;
        pong::GameState state;
        if (pong::Decode(record, update) || update.FieldPath != "All" || !update.Value ||
            pong::Decode(*update.Value, state)) {
          continue;
        }
        if ((side == pong::Side::Player1 ? state.Player1 : state.Player2).Pos.Y == y) {
          return std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        }
      }
    }
    Die(std::string("a move of ") + (side == pong::Side::Player1 ? "ann" : "bob") +
        " was never shown");
  }
};

struct MatchFigures {
  std::vector<double> relayed, local;
};

// Bob's moves through the relay and ann's on the match's own host, taken in turns. Each waits a
// random part of a tick first: a move that followed the last state at once would reach the
// match at the same point of every tick, and each would wait the same share of it.
MatchFigures ThroughTheRelay(lab::Lab& net, const e2e::TempFolder& folder, int moves) {
  std::vector<bench::GameServer> games;
  for (const char* host : {"alpha", "tilde"}) {
    games.push_back(bench::StartGameServer(
        net, folder, host,
        {"--db", folder / (std::string(host) + ".db"), "--tick-rate", "1000", "--points", "1000",
         "--serve-speed", "10", "--paddle-speed", "10000"}));
  }
  const support::UniqueFd alpha_link = bench::Announce(
      folder / "alpha.sock",
      {{"g1", {server_link::Seat{"ann", {}, false}, server_link::Seat{"bob@tilde", {}, false}}}});
  const support::UniqueFd tilde_link = bench::Announce(
      folder / "tilde.sock",
      {{"g1",
        {server_link::Seat{"ann@alpha", {}, false}, server_link::Seat{"bob", {}, false}},
        "alpha"}});
  games[0].Await("msg=\"link synced\"");
  games[1].Await("msg=\"link synced\"");
  std::optional<Mover> ann, bob;
  {
    bench::InsideHost inside(net, "alpha");
    ann.emplace(Mover{e2e::Dial("127.0.0.1:42069"), pong::Side::Player1});
  }
  {
    bench::InsideHost inside(net, "tilde");
    bob.emplace(Mover{e2e::Dial("127.0.0.1:42069"), pong::Side::Player2});
  }
  ann->connection.Write("g1:ann");
  bob->connection.Write("g1:bob");
  bob->connection.ReadUntil(R"("FieldPath":"Names")", 10s);
  std::mt19937 random(26);
  std::uniform_int_distribution<int> part_of_tick(0, 999);  // µs, of the 1 ms tick
  MatchFigures figures;
  for (int i = 0; i < moves; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(part_of_tick(random)));
    figures.relayed.push_back(bob->TimeMove(ann->connection));
    std::this_thread::sleep_for(std::chrono::microseconds(part_of_tick(random)));
    figures.local.push_back(ann->TimeMove(bob->connection));
  }
  return figures;
}

// The same bytes through the same NATS servers: a move from tilde to alpha, a state back.
std::vector<double> TheFloor(lab::Lab& net, int moves, std::size_t state_bytes) {
  natsConnection* tilde = bench::ConnectToLeaf(net, "tilde");
  natsConnection* alpha = bench::ConnectToLeaf(net, "alpha");
  const std::string state(state_bytes, 'x');
  // Alpha answers each move with a state, as the match's host does.
  struct Echo {
    natsConnection* alpha;
    const std::string* state;
  } echo{alpha, &state};
  natsSubscription* on_alpha = nullptr;
  natsConnection_Subscribe(
      &on_alpha, alpha, "quarbel.tilde.relay.alpha.floor",
      [](natsConnection*, natsSubscription*, natsMsg* msg, void* closure) {
        auto* e = static_cast<Echo*>(closure);
        natsConnection_Publish(e->alpha, "quarbel.alpha.relayed.tilde.floor", e->state->data(),
                               static_cast<int>(e->state->size()));
        natsMsg_Destroy(msg);
      },
      &echo);
  natsSubscription* on_tilde = nullptr;
  natsConnection_SubscribeSync(&on_tilde, tilde, "quarbel.alpha.relayed.tilde.floor");
  natsConnection_FlushTimeout(alpha, 2000);
  natsConnection_FlushTimeout(tilde, 2000);
  std::this_thread::sleep_for(500ms);  // the interest reaches every server
  const std::string move = "r1 " + Move(pong::Side::Player2, 10);
  std::vector<double> latencies;
  for (int i = 0; i < moves; ++i) {
    const auto sent = Clock::now();
    natsConnection_Publish(tilde, "quarbel.tilde.relay.alpha.floor", move.data(),
                           static_cast<int>(move.size()));
    natsMsg* back = nullptr;
    if (natsSubscription_NextMsg(&back, on_tilde, 5000) != NATS_OK) Die("the floor lost one");
    natsMsg_Destroy(back);
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
  }
  natsSubscription_Destroy(on_alpha);
  natsSubscription_Destroy(on_tilde);
  natsConnection_Destroy(alpha);
  natsConnection_Destroy(tilde);
  return latencies;
}

}  // namespace

int main(int argc, char** argv) {
  int moves = 200;
  std::vector<std::chrono::milliseconds> delays = {0ms, 50ms};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--moves") == 0) moves = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--delay") == 0)
      delays = {std::chrono::milliseconds(std::atoi(argv[i + 1]))};
  }
  if (moves < 1 || moves > 10000) Die("--moves takes 1 to 10000");
  if (delays[0] < 0ms || delays[0] > 1000ms) Die("--delay takes 0 to 1000 (ms)");
  for (const auto delay : delays) {
    // Each run in a process and a private network of its own, so that each lab has its bridge.
    const pid_t child = ::fork();
    if (child < 0) Die("cannot fork");
    if (child > 0) {
      int status = 0;
      if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 1;
      }
      continue;
    }
    if (std::string why = e2e::EnterPrivateNetwork(); !why.empty()) Die(why);
    e2e::TempFolder folder;
    lab::Lab net(folder, {{"alpha", delay}, {"tilde", delay}}, QUARBEL_NETWORK_BIN);
    if (!net.ok()) Die("no lab");
    const std::size_t state_bytes = StateBytes();
    const Figures floor = Of(TheFloor(net, moves, state_bytes));
    const MatchFigures match = ThroughTheRelay(net, folder, moves);
    const Figures relay = Of(match.relayed);
    const Figures local = Of(match.local);
    // The match's own share, its tick and a player's socket, is what a local player waits too;
    // what the relayed player waits beyond it is the relay's, which the floor stands for.
    const Figures share = {relay.p50_ms - local.p50_ms, relay.p99_ms - local.p99_ms};
    std::printf("links delayed %lld ms each way, %d moves each:\n",
                static_cast<long long>(delay.count()), moves);
    std::printf("  bob of tilde, through the relay: p50 %.3f ms, p99 %.3f ms\n", relay.p50_ms,
                relay.p99_ms);
    std::printf("  ann of alpha, the match's host: p50 %.3f ms, p99 %.3f ms\n", local.p50_ms,
                local.p99_ms);
    std::printf("  the relay's share (bob's less ann's): p50 %.3f ms, p99 %.3f ms\n", share.p50_ms,
                share.p99_ms);
    std::printf("  floor (same bytes, same servers): p50 %.3f ms, p99 %.3f ms\n", floor.p50_ms,
                floor.p99_ms);
    std::printf(
        "  relay's share / floor: p50 %.2fx, p99 %.2fx; added over the floor: p50 %.3f ms, "
        "p99 %.3f ms\n",
        share.p50_ms / floor.p50_ms, share.p99_ms / floor.p99_ms, share.p50_ms - floor.p50_ms,
        share.p99_ms - floor.p99_ms);
    std::fflush(stdout);
    return 0;  // the child, once its run is told
  }
  return 0;
}
