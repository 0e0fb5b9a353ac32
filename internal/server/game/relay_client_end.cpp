#include "internal/server/game/relay_client_end.hpp"

#include <tuple>

#include "internal/json/decode.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/player_names.hpp"
#include "internal/server/game/session.hpp"

namespace game_server {
namespace {

constexpr std::string_view kWholeStatePrefix = R"({"FieldPath":"All",)";
constexpr std::string_view kSeatPrefix = R"({"FieldPath":"isPlayer1",)";
constexpr std::string_view kNamesPrefix = R"({"FieldPath":"Names",)";

}  // namespace

ClientEnd::ClientEnd(std::string_view opening, bool spectator, RelayClock::time_point now)
    : line_(now), opening_(line_.Send(FrameKind::kOpen, opening, now)), spectator_(spectator) {}

ClientEnd::Effects ClientEnd::FromHost(std::string_view frame_bytes, RelayClock::time_point now) {
  Effects out;
  if (over_) return out;
  support::Result<Frame> frame = DecodeFrame(frame_bytes);
  if (frame.error || line_.Take(frame.value, now) == RelayLine::Order::kStale) return out;
  switch (frame.value.kind) {
    case FrameKind::kRecord: {
      Record record = std::make_shared<const std::string>(std::move(frame.value.body));
      Remember(record);
      out.to_client.push_back(std::move(record));
      break;
    }
    case FrameKind::kClose:
      over_ = true;
      out.close_client = true;
      break;
    case FrameKind::kOpen:  // only ever sent to the host
    case FrameKind::kAlive:
      break;
  }
  return out;
}

void ClientEnd::Remember(const Record& record) {
  const std::string_view bytes = *record;
  if (bytes.starts_with(kWholeStatePrefix)) {
    last_state_ = record;
  } else if (bytes.starts_with(kSeatPrefix)) {
    pong::StateUpdate seat;
    if (!pong::Decode(bytes, seat) && seat.Value && seat.Value->size() == 1) {
      side_ = (*seat.Value)[0] == '\1' ? pong::Side::Player1 : pong::Side::Player2;
    }
  } else if (bytes.starts_with(kNamesPrefix)) {
    names_ = bytes;
  }
}

ClientEnd::Effects ClientEnd::FromClient(std::string_view read, RelayClock::time_point now) {
  Effects out;
  if (over_) return out;
  if (spectator_) {
    // Ignored, as a spectator's are, up to the same bound.
    spectator_bytes_ += read.size();
    if (spectator_bytes_ > Session::kMaxSpectatorBytesIn) {
      over_ = true;
      out.close_client = true;
      out.to_host.push_back(line_.Send(FrameKind::kClose, {}, now));
      out.ended = "sends too much";
    }
    return out;
  }
  // A chunk that is no record goes on as it is, for the host to count against the player; one
  // past the limit goes on empty.
  framer_.Push(read, [&](std::string_view chunk, json::ChunkKind kind) {
    out.to_host.push_back(line_.Send(
        FrameKind::kRecord, kind == json::ChunkKind::kOverLimit ? std::string_view() : chunk, now));
  });
  return out;
}

ClientEnd::Effects ClientEnd::ClientGone(RelayClock::time_point now) {
  Effects out;
  if (over_) return out;
  over_ = true;
  out.to_host.push_back(line_.Send(FrameKind::kClose, {}, now));
  return out;
}

ClientEnd::Effects ClientEnd::Tick(RelayClock::time_point now) {
  Effects out;
  if (over_) return out;
  if (line_.Silent(now)) {
    EndAsDisconnect(out);
    // Told, if it can still hear, that this end is gone too.
    out.to_host.push_back(line_.Send(FrameKind::kClose, {}, now));
    return out;
  }
  if (line_.AliveDue(now)) out.to_host.push_back(line_.Send(FrameKind::kAlive, {}, now));
  return out;
}

void ClientEnd::EndAsDisconnect(Effects& out) {
  over_ = true;
  out.close_client = true;
  out.ended = "the match's host is silent";
  pong::StateUpdate update;
  pong::GameState state;
  PlayerNames names;
  pong::StateUpdate names_update;
  const bool seen = last_state_ && !pong::Decode(*last_state_, update) && update.Value &&
                    !pong::Decode(*update.Value, state);
  if (!seen || spectator_ || !side_) {
    // A spectator, or a player before its match began: the state it has is the last.
    // A spectator whom no host answered asked for a match that runs nowhere.
    if (!seen) {
      out.to_client.push_back(MessageRecord(spectator_ && line_.taken() == 0
                                                ? "no match is running for that game id"
                                                : "The game's host does not answer"));
    }
    return;
  }
  std::string leaver(pong::NameOf(*side_));
  if (!names_.empty() && !pong::Decode(names_, names_update) && names_update.Value &&
      !json::Decode(*names_update.Value, names)) {
    leaver = *side_ == pong::Side::Player1 ? names.Player1 : names.Player2;
  }
  state.Winner = pong::NameOf(pong::Other(*side_));
  state.Message = pong::LeaveMessage(leaver);
  state.Ball.Vel = {};
  support::Result<Record> last = WholeStateRecord(state);
  if (last.error) {
    // The name, escaped, does not fit: the side's name, as the match itself does.
    state.Message = pong::LeaveMessage(pong::NameOf(*side_));
    last = WholeStateRecord(state);
  }
  if (!last.error) out.to_client.push_back(last.value);
}

}  // namespace game_server
