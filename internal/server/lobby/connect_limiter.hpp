#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/server/lobby/token_bucket.hpp"

namespace lobby_server {

// How many connections one source may end: far above a person quitting and starting the
// client, and slow enough that a connect-close storm's presence notices stay a small share of
// what a reader takes (a message per kMessageSpacing). Connections that stay cost nothing, so
// a crowd from one account (a test, a benchmark) joins at once.
inline constexpr Rate kConnectChurn{10, 5};
// Sources remembered at most; beyond them, new sources share one bucket.
inline constexpr std::size_t kMaxConnectSources = 65536;

// Limits connect-close storms per source (an account, or an address). Each connection of a
// source takes a token from the source's bucket; while the bucket is empty, the source's new
// connections are refused. A source whose bucket is full pays when the connection ends, so
// connections that stay cost nothing; one that has churned lately pays as it arrives, so a
// crowd of its connections taken in one go cannot all be served before their ends are
// counted. A source whose bucket has filled again is forgotten, so the limiter holds only the
// sources that churned lately.
class ConnectLimiter {
 public:
  using Clock = TokenBucket::Clock;

  enum class Admission { kRefused, kPaysOnEnd, kPaid };

  explicit ConnectLimiter(Rate churn = kConnectChurn, std::size_t max_sources = kMaxConnectSources);

  // Whether a new connection from `source` may be served at `now`, and when it pays.
  Admission Admit(std::string_view source, Clock::time_point now);
  // A connection from `source` that was admitted to pay on its end has ended at `now`.
  void Ended(std::string_view source, Clock::time_point now);

  std::size_t SourceCount() const { return sources_.size(); }

 private:
  // Forgets the sources that have been quiet long enough to fill their buckets again.
  void ForgetIdle(Clock::time_point now);

  Rate churn_;
  std::size_t max_sources_;
  std::unordered_map<std::string, TokenBucket> sources_;
  TokenBucket overflow_;            // shared by the sources past max_sources_
  std::size_t sweep_at_;            // the next size at which idle sources are forgotten
  Clock::time_point next_sweep_{};  // the next time they are, with the table full
};

}  // namespace lobby_server
