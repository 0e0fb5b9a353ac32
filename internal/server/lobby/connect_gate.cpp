/*
 * Turns a newly connected socket into a source key and an answer to admit or refuse it. Arrive
 * finds the peer's ends and owner, checks how many connections the source holds, then asks the
 * limiter, and counts the connection only once both agree. Each admitted arrival needs one
 * matching Left with the same source and pays flag, or the held count stays too high.
 */
#include "internal/server/lobby/connect_gate.hpp"

#include <arpa/inet.h>

#include <array>

#include "internal/program/log.hpp"

namespace lobby_server {
namespace {

// Log lines a storm or a failing lookup may cause: a few at once, then one a second.
constexpr Rate kLogLines{5, 1};

std::string PeerAddress(const support::TcpEnds& ends) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (::inet_ntop(ends.family, ends.peer_address.data(), text.data(), text.size()) == nullptr) {
    return "unknown";
  }
  return text.data();
}

}  // namespace

ConnectGate::ConnectGate(std::size_t max_held, Rate churn)
    : max_held_(max_held),
      limiter_(churn),
      refusal_lines_(kLogLines, Clock::now()),
      lookup_failure_lines_(kLogLines, Clock::now()) {
  support::Result<support::SocketOwners> owners = support::SocketOwners::Open();
  if (owners.error) {
    program::LogError("no owner lookup, every player is a guest", {{"error", owners.error.Text()}});
  } else {
    owners_ = std::move(owners.value);
  }
}

ConnectGate::Arrival ConnectGate::Arrive(int fd, Clock::time_point now) {
  Arrival arrival;
  const support::Result<support::TcpEnds> ends = support::EndsOf(fd);
  if (ends.error) {
    program::LogDebug("gone before it was served", {{"error", ends.error.Text()}});
    return arrival;  // reset already (ENOTCONN)
  }
  if (owners_) {
    const support::Result<support::PeerOwner> peer = owners_->OwnerOfPeer(ends.value);
    if (peer.error && lookup_failure_lines_.Take(now)) {
      program::LogWarn("owner lookup failed", {{"error", peer.error.Text()}});
    }
    if (peer.value.gone) {
      program::LogDebug("gone before it was served", {{"peer", PeerAddress(ends.value)}});
      return arrival;
    }
    arrival.owner = peer.value.uid;
  }
  arrival.source =
      arrival.owner ? "uid:" + std::to_string(*arrival.owner) : PeerAddress(ends.value);
  const auto held = held_.find(arrival.source);
  // Checked before the limiter, since Admit may take a token that a refusal here would waste. With
  // max_held_ at 2, a third connection is refused until one leaves.
  if (held != held_.end() && held->second >= max_held_) {
    Refuse("too many connections", arrival.source, now);
    return arrival;
  }
  const ConnectLimiter::Admission admission = limiter_.Admit(arrival.source, now);
  if (admission == ConnectLimiter::Admission::kRefused) {
    Refuse("connect storm", arrival.source, now);
    return arrival;
  }
  arrival.admitted = true;
  // With kPaid, Admit has already taken the token; charging again in Left would count the
  // connection twice.
  arrival.pays_on_end = admission == ConnectLimiter::Admission::kPaysOnEnd;
  ++held_[arrival.source];
  return arrival;
}

void ConnectGate::Left(const std::string& source, bool pays, Clock::time_point now) {
  // The decrement runs only for a known source, and dropping the entry at zero keeps departed
  // sources from piling up.
  if (const auto held = held_.find(source); held != held_.end() && --held->second == 0) {
    held_.erase(held);
  }
  if (pays) limiter_.Ended(source, now);
}

void ConnectGate::Refuse(std::string_view why, const std::string& source, Clock::time_point now) {
  // Counted before asking for a token, so the logged number includes this refusal: after three
  // unlogged ones, the next line says 4.
  ++unlogged_refusals_;
  if (refusal_lines_.Take(now)) {
    // The count is of every source's refusals since the last such line.
    program::LogWarn(why, {{"source", source}, {"refusals", unlogged_refusals_}});
    unlogged_refusals_ = 0;
  }
}

}  // namespace lobby_server
