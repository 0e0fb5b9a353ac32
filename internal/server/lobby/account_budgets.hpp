#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/server/lobby/token_bucket.hpp"

namespace lobby_server {

// What one account may make the lobby send, whatever number of connections it spreads that
// over: its connections share one chat budget and one invitation budget. An account is its
// local user, or its address for a guest. An account's budgets outlive its connections until
// they have filled again, so leaving and coming back grants nothing; then it is forgotten, so
// the table holds only accounts present or lately busy.
class AccountBudgets {
 public:
  using Clock = TokenBucket::Clock;
  enum class Kind { kChat, kInvitation };

  AccountBudgets(Rate chat, Rate invitations) : chat_(chat), invitations_(invitations) {}

  void Join(const std::string& account, Clock::time_point now);
  void Leave(const std::string& account, Clock::time_point now);
  // Takes one from the account's budget of `kind`; false when it has none left at `now`.
  bool Take(const std::string& account, Kind kind, Clock::time_point now);

  std::size_t Size() const { return accounts_.size(); }

 private:
  struct Budget {
    Budget(Rate chat, Rate invitations, Clock::time_point now)
        : chats(chat, now), invitations(invitations, now) {}

    TokenBucket chats;
    TokenBucket invitations;
    std::size_t connections = 0;
  };

  bool Idle(Budget& budget, Clock::time_point now) const;
  // Forgets the accounts that have no connection and whose budgets have filled.
  void ForgetIdle(Clock::time_point now);

  Rate chat_;
  Rate invitations_;
  std::unordered_map<std::string, Budget> accounts_;
  std::size_t sweep_at_ = 64;  // the size at which idle accounts are next looked for
};

}  // namespace lobby_server
