#include "internal/server/lobby/invitations.hpp"

#include <algorithm>

namespace lobby_server {

bool Invitations::Add(Pair invitation, Clock::time_point now) {
  return deadlines_.emplace(invitation, now + lifetime_).second;
}

bool Invitations::Take(Pair invitation) {
  return deadlines_.erase(invitation) != 0;
}

void Invitations::DropOf(ConnId id) {
  std::erase_if(deadlines_, [id](const auto& entry) {
    return entry.first.first == id || entry.first.second == id;
  });
}

std::vector<Invitations::Pair> Invitations::Expire(Clock::time_point now) {
  std::vector<std::pair<Clock::time_point, Pair>> due;
  std::erase_if(deadlines_, [&](const auto& entry) {
    if (entry.second > now) return false;
    due.emplace_back(entry.second, entry.first);
    return true;
  });
  std::sort(due.begin(), due.end());
  std::vector<Pair> expired;
  for (const auto& [deadline, invitation] : due) expired.push_back(invitation);
  return expired;
}

std::optional<Invitations::Clock::time_point> Invitations::NextDeadline() const {
  if (deadlines_.empty()) return std::nullopt;
  return std::min_element(deadlines_.begin(), deadlines_.end(),
                          [](const auto& a, const auto& b) { return a.second < b.second; })
      ->second;
}

}  // namespace lobby_server
