/*
 * Plays the server side of a quarbel game for the benchmarks and measures a program on a
 * pseudo-terminal. ClientBesideFloor takes the client through the lobby into a game, then starts
 * the floor program with a game connection of its own. FeedUpdates and PressAndAwaitRecord drive a
 * process through its terminal and connection, while CpuSoFar and Reap report what it used.
 */
#include "bench/updates_play.hpp"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "internal/pong/pong.hpp"

namespace bench {
namespace {

constexpr std::chrono::milliseconds kStepWait{10000};  // any single step of the play

class DieOnFailure : public ::testing::EmptyTestEventListener {
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    // gtest also reports explicit successes here, so only a failed part may end the run.
    if (result.failed()) Die(result.message());
  }
};

}  // namespace

void Die(std::string_view what) {
  // A string_view need not end in a null byte, so the precision bounds what is printed.
  std::fprintf(stderr, "benchmark failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::exit(1);
}

// gtest owns the listener once it is appended. It goes in first, so that a failure recorded while
// entering the namespace stops the run too.
OwnNetwork::OwnNetwork() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new DieOnFailure);
  if (std::string why = e2e::EnterPrivateNetwork(); !why.empty()) Die(why);
}

e2e::PtyOptions Program(const char* path) {
  return {.argv = {path}, .echo = false, .stderr_path = "/dev/null"};
}

e2e::Connection Accept(e2e::TestServer& server) {
  return std::move(*server.Accept(kStepWait));
}

e2e::Connection JoinLobby(e2e::PtyProcess& client, Servers& servers) {
  return std::move(*e2e::JoinLobby(client, servers.lobby, "bench"));
}

e2e::Connection StartGame(e2e::PtyProcess& client, Servers& servers, e2e::Connection& lobby) {
  e2e::InvitationAccepted(client, lobby);
  client.Write("\n");
  return std::move(*e2e::GameOpened(client, servers.game, "g1:bench"));
}

// Members are initialised in the order the struct declares them, and each step needs the ones
// before. The client's game connection is taken before the floor program starts, so the next one
// accepted is the floor's.
ClientBesideFloor::ClientBesideFloor(const char* client_path, const char* floor_path)
    : client(Program(client_path)),
      lobby(JoinLobby(client, servers)),
      client_game(StartGame(client, servers, lobby)),
      floor(Program(floor_path)),
      floor_game(Accept(servers.game)) {}

void FeedUpdates(e2e::PtyProcess& child, e2e::Connection& game, int count) {
  constexpr int kDistinct = 1000;  // updates made ahead and sent in turn
  std::vector<std::string> updates;
  for (int i = 0; i < kDistinct; ++i) updates.push_back(AllUpdate(i));
  for (int i = 0; i < count; ++i) {
    // Update 1000 is updates[0] again; nothing is encoded between two drawings.
    game.Write(updates[i % kDistinct]);
    child.ReadUntil("\n", kStepWait);
    child.ReadUntil("\n", kStepWait);
  }
}

std::chrono::nanoseconds PressAndAwaitRecord(e2e::PtyProcess& child, e2e::Connection& game,
                                             std::string_view key) {
  const auto t0 = Clock::now();
  child.Write(key);
  game.ReadUntil("}", kStepWait);  // a record ends with its only "}"
  return Clock::now() - t0;
}

rusage Reap(e2e::PtyProcess& child) {
  if (child.Wait(kStepWait) != e2e::ExitStatus::Exited(0)) Die("the child did not end cleanly");
  return child.Usage();
}

std::chrono::nanoseconds CpuSoFar(const e2e::PtyProcess& child) {
  clockid_t clock;
  timespec used{};
  if (::clock_getcpuclockid(child.pid(), &clock) != 0 || ::clock_gettime(clock, &used) != 0) {
    Die("reading the child's CPU time");
  }
  return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

std::string AllUpdate(int i) {
  pong::GameState state;
  // For i = 123 the scores are 3 and 4, the paddles stand at 3.5 and -3.25, and the ball is at
  // (41.25, -12).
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

double Micros(std::chrono::nanoseconds d) {
  return static_cast<double>(d.count()) / 1000.0;
}

}  // namespace bench
