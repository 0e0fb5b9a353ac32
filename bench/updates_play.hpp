#pragma once

// What the game benchmarks share: a program under a pseudo-terminal, the lobby and game
// servers played by the driver, and the figures they print.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "internal/support/unique_fd.hpp"

namespace bench {

using Clock = std::chrono::steady_clock;

// Stops the benchmark with a message; a benchmark that cannot run has no figures to give.
[[noreturn]] void Die(std::string_view what);

// A child whose standard input and output are one pseudo-terminal (standard error goes to
// /dev/null: the debug log is not what is measured).
class PtyChild {
 public:
  explicit PtyChild(const std::vector<std::string>& argv);
  ~PtyChild();
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  pid_t pid() const { return pid_; }
  int master() const { return master_.get(); }

  void Type(std::string_view bytes);
  // Reads the terminal until `text` has been seen; what was read.
  std::string ReadUntil(std::string_view text);
  // Reads what the terminal holds without waiting; the count of line feeds in it.
  std::size_t DrainLines();
  // Waits for the end of the child, reading its terminal meanwhile; its resource use.
  rusage Reap();
  // User plus system CPU time used so far by all its threads.
  std::chrono::nanoseconds CpuSoFar() const;

 private:
  support::UniqueFd master_;
  pid_t pid_ = -1;
};

// Listening sockets on the fixed addresses, in a network namespace of the driver's own.
struct Servers {
  support::UniqueFd lobby;  // 127.0.0.1:12345
  support::UniqueFd game;   // 127.0.0.1:42069
};
Servers ListenInPrivateNetwork();

support::UniqueFd AcceptOne(int listener);
// Reads exactly `n` bytes from a connection, or stops the benchmark.
std::string ReadExactly(int fd, std::size_t n);

// Leads a quarbel client named bench into the lobby; returns the lobby connection, which must
// stay open for the rest of the run, once the client waits there.
support::UniqueFd JoinLobby(PtyChild& client, const Servers& servers);
// Then into game g1: returns the game connection once the client's terminal is raw.
support::UniqueFd StartGame(PtyChild& client, const Servers& servers, int lobby_conn);

// Sends `count` "All" updates, each once the previous one has been drawn (two lines on the
// terminal), so that every update is one read and one drawing.
void FeedUpdates(PtyChild& child, int game_conn, int count);

// Types `key` and waits until its movement record reaches the game server; how long it took.
std::chrono::nanoseconds PressAndAwaitRecord(PtyChild& child, int game_conn, std::string_view key);

void SendAll(int fd, std::string_view bytes);

// A typical "All" update of about 340 bytes; `i` moves the paddles and the ball.
std::string AllUpdate(int i);

// Resident memory of a process now, in KiB (VmRSS).
long RssKib(pid_t pid);

double Micros(std::chrono::nanoseconds d);
std::chrono::nanoseconds CpuOf(const rusage& r);

}  // namespace bench
