#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "internal/server/lobby/connect_limiter.hpp"
#include "internal/server/lobby/token_bucket.hpp"
#include "internal/support/socket_owners.hpp"

namespace lobby_server {

// Who each new connection comes from, and whether its source may connect now: the source is
// the local account that owns the peer's socket when the kernel names one ("uid:1000"), else
// the peer's address ("127.0.0.1"), so one account's storm never locks out another's players.
// A source holds at most a few connections at once, so one account cannot fill the server's
// descriptors or memory with connections that only wait.
class ConnectGate {
 public:
  using Clock = ConnectLimiter::Clock;

  struct Arrival {
    support::Owner owner;
    std::string source;
    // False for a source over its rate or holding its most connections already, and for a
    // peer that has closed its socket already: it would only join and leave, and read nothing.
    bool admitted = false;
    // Whether the connection's end is to be charged to its source (see ConnectLimiter).
    bool pays_on_end = false;
  };

  // `max_held`: connections one source may hold at once.
  explicit ConnectGate(std::size_t max_held, Rate churn = kConnectChurn);

  // Of the connected socket `fd`. Logs failed owner lookups and refusals, each at a bounded
  // rate, so a storm cannot flood the log either.
  Arrival Arrive(int fd, Clock::time_point now);
  // An admitted connection from `source` has ended; `pays` as its Arrival said.
  void Left(const std::string& source, bool pays, Clock::time_point now);

 private:
  void Refuse(std::string_view why, const std::string& source, Clock::time_point now);

  std::size_t max_held_;
  std::unordered_map<std::string, std::size_t> held_;  // per source, only when above 0
  std::optional<support::SocketOwners> owners_;        // none when the kernel offers no sock_diag
  ConnectLimiter limiter_;
  TokenBucket refusal_lines_;
  int unlogged_refusals_ = 0;
  TokenBucket lookup_failure_lines_;
};

}  // namespace lobby_server
