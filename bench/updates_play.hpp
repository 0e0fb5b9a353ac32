#pragma once

// What the game benchmarks share, built on the end-to-end harness (tests/support): the program
// under a pseudo-terminal, test servers on the fixed addresses played by the driver, the
// client's way into a game, and the work the figures measure. Any failure the harness records
// stops the run: a benchmark that cannot run has no figures to give.

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <string_view>

#include "tests/support/harness.hpp"

namespace bench {

using Clock = e2e::Clock;

[[noreturn]] void Die(std::string_view what);

// Makes each failure of the harness stop the run, then enters a network namespace of the
// driver's own, so that the servers below meet no real one.
struct OwnNetwork {
  OwnNetwork();
};

struct Servers {
  OwnNetwork network;  // first: the servers listen inside it
  e2e::TestServer lobby{"127.0.0.1:12345"};
  e2e::TestServer game{"127.0.0.1:42069"};
};

// A program on a pseudo-terminal with echo off; its standard error goes to /dev/null (the
// debug log is not what is measured).
e2e::PtyOptions Program(const char* path);

// The next connection to `server`.
e2e::Connection Accept(e2e::TestServer& server);

// Leads a quarbel client named bench into the lobby; returns the lobby connection, which must
// stay open for the rest of the run, once the client waits there.
e2e::Connection JoinLobby(e2e::PtyProcess& client, Servers& servers);
// Then into game g1: returns the game connection once the client's terminal is raw.
e2e::Connection StartGame(e2e::PtyProcess& client, Servers& servers, e2e::Connection& lobby);

// The client in game g1 beside the floor program, each with its own game connection; the
// client's lobby connection stays open for the run.
struct ClientBesideFloor {
  ClientBesideFloor(const char* client_path, const char* floor_path);

  Servers servers;
  e2e::PtyProcess client;
  e2e::Connection lobby;
  e2e::Connection client_game;
  e2e::PtyProcess floor;
  e2e::Connection floor_game;
};

// Sends `count` "All" updates, each once the previous one has been drawn (two lines on the
// terminal), so that every update is one read and one drawing.
void FeedUpdates(e2e::PtyProcess& child, e2e::Connection& game, int count);

// Types `key` and waits until its movement record reaches the game server; how long it took.
std::chrono::nanoseconds PressAndAwaitRecord(e2e::PtyProcess& child, e2e::Connection& game,
                                             std::string_view key);

// Waits for the child to end with status 0; its resource use.
rusage Reap(e2e::PtyProcess& child);
// User plus system CPU time used so far by all the child's threads.
std::chrono::nanoseconds CpuSoFar(const e2e::PtyProcess& child);

// A typical "All" update of about 340 bytes; `i` moves the paddles and the ball.
std::string AllUpdate(int i);

double Micros(std::chrono::nanoseconds d);

}  // namespace bench
