/*
 * Tracks pending invitations in three maps that have to change together: the deadline per pair,
 * the count per invited player and the turn per inviting account. Add fills all three, while
 * Forget undoes the first two and leaves the turn to its callers. The caller supplies the time,
 * and learns from NextDeadline when Expire is next worth calling.
 */
#include "internal/server/lobby/invitations.hpp"

#include <algorithm>

namespace lobby_server {

Invitations::Added Invitations::Add(Pair invitation, const std::string& account,
                                    Clock::time_point now, bool answers_at_once) {
  if (deadlines_.count(invitation) != 0) return Added::kAlready;
  const Turn turn{account, invitation.second};
  if (const auto held = turns_.find(turn); held != turns_.end()) {
    // A turn can be past its time while Expire has not run yet. It is erased because the emplace
    // below would keep the old entry.
    if (held->second > now) return Added::kAlready;
    turns_.erase(held);
  }
  // This creates a zero count for a new player, but the refusal below needs a count of at least 5,
  // so no zero stays behind.
  std::size_t& pending = pending_to_[invitation.second];
  if (pending >= kMaxPendingPerTarget && !answers_at_once) return Added::kTargetFull;
  ++pending;
  deadlines_.emplace(invitation, Pending{now + lifetime_, account});
  turns_.emplace(turn, now + lifetime_);
  return Added::kYes;
}

bool Invitations::Take(Pair invitation) {
  const auto it = deadlines_.find(invitation);
  if (it == deadlines_.end()) return false;
  turns_.erase({it->second.account, invitation.second});
  Forget(it);
  return true;
}

bool Invitations::DropOf(ConnId id) {
  // Turns towards `id` end here; those its own account holds towards others stay.
  std::erase_if(turns_, [id](const auto& turn) { return turn.first.second == id; });
  bool dropped = false;
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    const auto next = std::next(it);
    if (it->first.first == id || it->first.second == id) {
      Forget(it);
      dropped = true;
    }
    it = next;
  }
  return dropped;
}

std::vector<Invitations::Pair> Invitations::Expire(Clock::time_point now) {
  // A time equal to `now` counts as over, matching the test in Add.
  std::erase_if(turns_, [now](const auto& turn) { return turn.second <= now; });
  std::vector<std::pair<Clock::time_point, Pair>> due;
  for (auto it = deadlines_.begin(); it != deadlines_.end();) {
    const auto next = std::next(it);
    if (it->second.deadline <= now) {
      due.emplace_back(it->second.deadline, it->first);
      Forget(it);
    }
    it = next;
  }
  // The map is ordered by pair, so the due ones are sorted by deadline, and by pair where
  // deadlines are equal.
  std::sort(due.begin(), due.end());
  std::vector<Pair> expired;
  for (const auto& [deadline, invitation] : due) expired.push_back(invitation);
  return expired;
}

std::optional<Invitations::Clock::time_point> Invitations::NextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return std::min_element(
             deadlines_.begin(), deadlines_.end(),
             [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; })
      ->second.deadline;
}

void Invitations::Forget(std::map<Pair, Pending>::iterator it) {
  const auto pending = pending_to_.find(it->first.second);
  if (--pending->second == 0) pending_to_.erase(pending);
  deadlines_.erase(it);
}

}  // namespace lobby_server
