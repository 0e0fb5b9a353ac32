#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "internal/server/lobby/conn_id.hpp"

namespace lobby_server {

// Invitations waiting for an answer, each until its deadline: one pending invitation per
// inviter and invited player, and none outlives its lifetime, so a peer cannot grow the table
// past the pairs of players present.
class Invitations {
 public:
  using Clock = std::chrono::steady_clock;
  using Pair = std::pair<ConnId, ConnId>;  // (inviter, invited)

  explicit Invitations(Clock::duration lifetime) : lifetime_(lifetime) {}

  // False when the same invitation is pending already.
  bool Add(Pair invitation, Clock::time_point now);
  // Takes the invitation away; false when it is not pending.
  bool Take(Pair invitation);
  // Forgets every invitation from or to `id`.
  void DropOf(ConnId id);
  // Takes away the invitations whose time is up at `now`, the oldest first.
  std::vector<Pair> Expire(Clock::time_point now);
  // When the next one is due, if any is pending.
  std::optional<Clock::time_point> NextDeadline() const;

 private:
  const Clock::duration lifetime_;
  std::map<Pair, Clock::time_point> deadlines_;
};

}  // namespace lobby_server
