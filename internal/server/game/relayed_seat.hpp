#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/relay_match_end.hpp"
#include "internal/server/game/relay_pipe.hpp"
#include "internal/support/error.hpp"

namespace game_server {

// A connection carried here from another host, on the main thread: one end of a socket pair
// joins the match here as the connection would (a session on the shard of its game), the other
// is read here and written to from the relay (MatchEnd says how). A relay that falls silent
// closes it, so the match sees a player who left.
class RelayedSeat final : public std::enable_shared_from_this<RelayedSeat> {
 public:
  using Publish = std::function<void(std::string_view data)>;

  RelayedSeat(asio::io_context& io, MatchEnd end, std::string what, Publish publish,
              std::function<void()> done);

  // The end for the match: a connected stream socket, or why there is none.
  support::Result<support::UniqueFd> Start();
  void FromRelay(std::string_view frame);
  // Time passes (Relays::kTick): an alive frame when due; the end when the relay is silent.
  void Tick();

 private:
  void Apply(MatchEnd::Effects out);
  void Finish();

  asio::io_context& io_;
  MatchEnd end_;
  const std::string what_;  // who and which game, for the log
  std::shared_ptr<RelayPipe> pipe_;
  json::StreamFramer framer_ = pong::RecordFramer(kMaxRecordBytes);
  Publish publish_;
  std::function<void()> done_;
  bool finished_ = false;
};

}  // namespace game_server
