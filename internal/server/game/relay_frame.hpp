#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/support/error.hpp"

namespace game_server {

// What travels between the game server of a match's host and a game server that relays one
// of its connections (a player or a spectator of another host), one frame per message, both
// ways. A frame is its kind, its number in its direction and its body:
//   "r17 {\"FieldPath\":\"All\",...}"   the 17th frame: one record, whole
enum class FrameKind : char {
  kOpen = 'o',    // to the match's host: the connection's opening text
  kRecord = 'r',  // one record, whole
  kAlive = 'a',   // nothing to say; the sender is still there
  kClose = 'c',   // the sender's side of the connection has ended
};

struct Frame {
  FrameKind kind = FrameKind::kAlive;
  std::uint64_t number = 0;  // from 1, in the order sent
  std::string body;

  friend bool operator==(const Frame&, const Frame&) = default;
};

inline constexpr std::size_t kMaxFrameBodyBytes = 512;  // a record, at most; an opening less

std::string EncodeFrame(FrameKind kind, std::uint64_t number, std::string_view body);
support::Result<Frame> DecodeFrame(std::string_view bytes);

using RelayClock = std::chrono::steady_clock;

// The order and the liveness of one direction pair of a relayed connection: numbers the frames
// it sends, takes those it receives only in order, and tells when to show it is alive and when
// the other end has been silent so long that it is gone.
class RelayLine {
 public:
  static constexpr std::chrono::milliseconds kSilence{3000};  // the other end counts as gone
  static constexpr std::chrono::milliseconds kAlive{1000};    // an alive frame after this quiet

  explicit RelayLine(RelayClock::time_point now) : heard_(now), sent_(now) {}

  std::string Send(FrameKind kind, std::string_view body, RelayClock::time_point now);

  enum class Order {
    kNext,   // the next frame, or one after frames that were lost: take it
    kStale,  // one taken already, or older: drop it
  };
  Order Take(const Frame& frame, RelayClock::time_point now);
  // Frames that never came, counted when a later one did.
  std::uint64_t lost() const { return lost_; }
  // The number of the last frame taken; 0 before the first.
  std::uint64_t taken() const { return taken_number_; }

  bool AliveDue(RelayClock::time_point now) const { return now - sent_ >= kAlive; }
  bool Silent(RelayClock::time_point now) const { return now - heard_ >= kSilence; }

 private:
  RelayClock::time_point heard_;
  RelayClock::time_point sent_;
  std::uint64_t sent_number_ = 0;
  std::uint64_t taken_number_ = 0;
  std::uint64_t lost_ = 0;
};

}  // namespace game_server
