/*
 * Keeps one pair of token buckets per account and counts the connections that share them. Join
 * comes before Take, which refuses an unknown account, and each Join is matched by a Leave. An
 * account still refilling when its last connection leaves stays until a later sweep in Join.
 */
#include "internal/server/lobby/account_budgets.hpp"

#include <algorithm>
#include <iterator>

namespace lobby_server {
namespace {

// Idle accounts are looked for when the table has doubled since the last look, so forgetting
// costs O(1) per connection.
constexpr std::size_t kMinSweep = 64;

}  // namespace

void AccountBudgets::Join(const std::string& account, Clock::time_point now) {
  if (accounts_.size() >= sweep_at_) ForgetIdle(now);
  // try_emplace leaves an existing entry as it is, so a second connection gets no fresh budget.
  ++accounts_.try_emplace(account, chat_, invitations_, now).first->second.connections;
}

void AccountBudgets::Leave(const std::string& account, Clock::time_point now) {
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return;
  --it->second.connections;
  if (Idle(it->second, now)) accounts_.erase(it);
}

bool AccountBudgets::Take(const std::string& account, Kind kind, Clock::time_point now) {
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return false;
  return (kind == Kind::kChat ? it->second.chats : it->second.invitations).Take(now);
}

bool AccountBudgets::Idle(Budget& budget, Clock::time_point now) const {
  return budget.connections == 0 && budget.chats.Full(now) && budget.invitations.Full(now);
}

void AccountBudgets::ForgetIdle(Clock::time_point now) {
  for (auto it = accounts_.begin(); it != accounts_.end();) {
    it = Idle(it->second, now) ? accounts_.erase(it) : std::next(it);
  }
  // If 100 accounts remain, the next sweep comes at 200; below 32 the floor of 64 holds.
  sweep_at_ = std::max(kMinSweep, 2 * accounts_.size());
}

}  // namespace lobby_server
