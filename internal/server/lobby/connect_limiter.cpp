#include "internal/server/lobby/connect_limiter.hpp"

#include <algorithm>
#include <iterator>

namespace lobby_server {
namespace {

// Idle sources are looked for when the table has doubled since the last look, so forgetting
// costs O(1) per ended connection.
constexpr std::size_t kMinSweep = 64;
// With the table full, idle sources are looked for at most this often.
constexpr std::chrono::seconds kFullSweepInterval{1};

}  // namespace

ConnectLimiter::ConnectLimiter(Rate churn, std::size_t max_sources)
    : churn_(churn),
      max_sources_(max_sources),
      overflow_(churn, Clock::time_point{}),
      sweep_at_(kMinSweep) {}

ConnectLimiter::Admission ConnectLimiter::Admit(std::string_view source, Clock::time_point now) {
  const auto it = sources_.find(std::string(source));
  if (it == sources_.end() && sources_.size() < max_sources_) return Admission::kPaysOnEnd;
  TokenBucket& bucket = it != sources_.end() ? it->second : overflow_;
  if (bucket.Full(now)) return Admission::kPaysOnEnd;
  return bucket.Take(now) ? Admission::kPaid : Admission::kRefused;
}

void ConnectLimiter::Ended(std::string_view source, Clock::time_point now) {
  auto it = sources_.find(std::string(source));
  if (it == sources_.end()) {
    if (sources_.size() >= sweep_at_ || (sources_.size() >= max_sources_ && now >= next_sweep_)) {
      ForgetIdle(now);
    }
    if (sources_.size() >= max_sources_) {
      overflow_.Take(now);
      return;
    }
    it = sources_.emplace(std::string(source), TokenBucket(churn_, now)).first;
  }
  it->second.Take(now);
}

void ConnectLimiter::ForgetIdle(Clock::time_point now) {
  for (auto it = sources_.begin(); it != sources_.end();) {
    it = it->second.Full(now) ? sources_.erase(it) : std::next(it);
  }
  sweep_at_ = std::max(kMinSweep, 2 * sources_.size());
  next_sweep_ = now + kFullSweepInterval;
}

}  // namespace lobby_server
