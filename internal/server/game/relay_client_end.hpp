#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/match.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/records.hpp"
#include "internal/server/game/relay_frame.hpp"

namespace game_server {

// The end of a relayed connection at the game server its client dialed, free of sockets: the
// player's (or spectator's) records go to the match's host one per frame, the host's records
// come back to the client whole and in order. When the host has been silent for
// RelayLine::kSilence, the player's part ends as a disconnect: it gets the last state as a
// player who left gets it, and the connection closes.
//
//   ClientEnd end("g1:bob", false, now);   // end.Opening() goes to the host first
//   end.FromHost("r1 {...isPlayer1...}", now).to_client;   // the record, for the socket
class ClientEnd {
 public:
  struct Effects {
    std::vector<Record> to_client;     // in order
    std::vector<std::string> to_host;  // frames, in order
    bool close_client = false;         // once the records are sent
    std::string ended;                 // why the relayed part ended, for the log; else empty
  };

  // `opening` is the text the client opened with ("g1:bob", or "g1::watch" for a spectator).
  ClientEnd(std::string_view opening, bool spectator, RelayClock::time_point now);

  // The first frame, to be sent before any other.
  const std::string& Opening() const { return opening_; }

  Effects FromHost(std::string_view frame_bytes, RelayClock::time_point now);
  // A read from the client, framed into its records; a spectator's are counted and dropped.
  Effects FromClient(std::string_view read, RelayClock::time_point now);
  // The client's connection has ended.
  Effects ClientGone(RelayClock::time_point now);
  // Time passes: an alive frame when due; the end of the part when the host is silent.
  Effects Tick(RelayClock::time_point now);

  bool over() const { return over_; }
  std::uint64_t lost() const { return line_.lost(); }

 private:
  void Remember(const Record& record);
  // The last state for a player whose host has gone silent: as it was last seen, won by the
  // other side, with the leave message of this player.
  void EndAsDisconnect(Effects& out);

  RelayLine line_;
  std::string opening_;
  const bool spectator_;
  json::StreamFramer framer_ = pong::RecordFramer(kMaxRecordBytes);
  std::size_t spectator_bytes_ = 0;
  std::optional<pong::Side> side_;  // from the seat record
  std::string names_;               // the names record as it came
  Record last_state_;               // the last whole state
  bool over_ = false;
};

}  // namespace game_server
