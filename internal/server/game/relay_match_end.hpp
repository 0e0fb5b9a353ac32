#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/server/game/records.hpp"
#include "internal/server/game/relay_frame.hpp"

namespace game_server {

// The end of a relayed connection at the match's host, free of sockets: what the relay sends
// comes in order (the opening text first, then the client's records), and the match's records
// go out one per frame. A relay silent for RelayLine::kSilence is a player who left.
class MatchEnd {
 public:
  struct Effects {
    std::string opening;                // the client's opening text, when it came
    std::vector<std::string> records;   // the client's records, in order
    std::vector<std::string> to_relay;  // frames, in order
    bool gone = false;                  // the client left, or its relay fell silent
    std::string why;                    // why it is gone, for the log
  };

  explicit MatchEnd(RelayClock::time_point now) : line_(now) {}

  Effects FromRelay(std::string_view frame_bytes, RelayClock::time_point now);
  // The frame that carries `record` to the client.
  std::string Deliver(const Record& record, RelayClock::time_point now);
  // The frame that ends the connection, after the records sent before it.
  std::string Close(RelayClock::time_point now);
  Effects Tick(RelayClock::time_point now);

  bool gone() const { return gone_; }

 private:
  RelayLine line_;
  bool gone_ = false;
  bool closed_ = false;
};

}  // namespace game_server
