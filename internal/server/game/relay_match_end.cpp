/*
 * Unpacks frames from the relay into the opening text, the client's records or the news that the
 * client left, and packs the match's records for the way back. One line numbers and times both
 * directions. Once `gone_` is set, FromRelay and Tick give empty effects, so the leaving is told
 * once.
 */
#include "internal/server/game/relay_match_end.hpp"

namespace game_server {

MatchEnd::Effects MatchEnd::FromRelay(std::string_view frame_bytes, RelayClock::time_point now) {
  Effects out;
  if (gone_) return out;
  support::Result<Frame> frame = DecodeFrame(frame_bytes);
  // An alive frame does its work here, as Take notes the time it was heard.
  if (frame.error || line_.Take(frame.value, now) == RelayLine::Order::kStale) return out;
  switch (frame.value.kind) {
    case FrameKind::kOpen:
      out.opening = std::move(frame.value.body);
      break;
    case FrameKind::kRecord:
      out.records.push_back(std::move(frame.value.body));
      break;
    case FrameKind::kClose:
      gone_ = true;
      out.gone = true;
      out.why = "disconnected";
      break;
    case FrameKind::kAlive:
      break;
  }
  return out;
}

std::string MatchEnd::Deliver(const Record& record, RelayClock::time_point now) {
  return line_.Send(FrameKind::kRecord, *record, now);
}

std::string MatchEnd::Close(RelayClock::time_point now) {
  // Stops only the alive frames; Tick still watches for silence.
  closed_ = true;
  return line_.Send(FrameKind::kClose, {}, now);
}

MatchEnd::Effects MatchEnd::Tick(RelayClock::time_point now) {
  Effects out;
  if (gone_) return out;
  if (line_.Silent(now)) {
    gone_ = true;
    out.gone = true;
    out.why = "its relay is silent";
    return out;
  }
  if (!closed_ && line_.AliveDue(now))
    out.to_relay.push_back(line_.Send(FrameKind::kAlive, {}, now));
  return out;
}

}  // namespace game_server
