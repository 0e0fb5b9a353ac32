#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/server/lobby/conn_id.hpp"

namespace lobby_server {

// The most invitations pending to one player: its questions stay few, so nobody can bury
// them under spam or steer an answer to the oldest.
inline constexpr std::size_t kMaxPendingPerTarget = 5;

// Invitations waiting for an answer, each until its deadline: one pending invitation per
// inviter and invited player, a few at most per invited player, and none outlives its
// lifetime, so a peer cannot grow the table past a few per player present. An account (the
// inviter's local user, or its address) holds at most one invitation to a player however many
// connections it has: so it takes at most one of the invited player's few, and an inviter that
// leaves keeps its account's turn until the invitation's deadline, so leaving and coming back
// to invite again asks the same player no more often.
class Invitations {
 public:
  using Clock = std::chrono::steady_clock;
  using Pair = std::pair<ConnId, ConnId>;  // (inviter, invited)
  enum class Added { kYes, kAlready, kTargetFull };

  explicit Invitations(Clock::duration lifetime) : lifetime_(lifetime) {}

  // Refused when `account` has an invitation to the same player pending already, or the
  // invited player has kMaxPendingPerTarget pending. `answers_at_once` lifts that bound for a
  // player whose questions never wait on a person (the house's bot): one per account holds it.
  Added Add(Pair invitation, const std::string& account, Clock::time_point now,
            bool answers_at_once = false);
  bool IsPending(Pair invitation) const { return deadlines_.count(invitation) != 0; }
  // Takes the invitation away; false when it is not pending.
  bool Take(Pair invitation);
  // Forgets every invitation from or to `id`; false when there was none.
  bool DropOf(ConnId id);
  // Takes away the invitations whose time is up at `now`, the oldest first.
  std::vector<Pair> Expire(Clock::time_point now);
  // When the next one is due, if any is pending.
  std::optional<Clock::time_point> NextDeadline() const;

 private:
  struct Pending {
    Clock::time_point deadline;
    std::string account;  // the inviter's
  };
  using Turn = std::pair<std::string, ConnId>;  // (inviting account, invited)

  void Forget(std::map<Pair, Pending>::iterator it);

  const Clock::duration lifetime_;
  std::map<Pair, Pending> deadlines_;
  std::map<ConnId, std::size_t> pending_to_;  // per invited player, only when above 0
  // Until when each account's invitation to a player holds its turn: answered, it ends with
  // the invitation; its inviter gone, it lasts until the deadline.
  std::map<Turn, Clock::time_point> turns_;
};

}  // namespace lobby_server
