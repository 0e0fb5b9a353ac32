#pragma once

#include <asio/io_context.hpp>
#include <thread>

#include "internal/server/game/games.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/inbox.hpp"
#include "internal/server/game/options.hpp"

namespace game_server {

// One thread that runs matches: its own event loop and ticker, and every connection of the
// games placed on it, from their hand-over to their end. Matches on different shards share
// nothing.
class Shard {
 public:
  // `on_vacated` runs on the shard's thread.
  Shard(const Options& options, Games::OnVacated on_vacated);
  // Stops the loop and waits for the thread; what is still open is closed.
  ~Shard();
  Shard(const Shard&) = delete;
  Shard& operator=(const Shard&) = delete;

  // From any thread: the connection becomes a session of this shard.
  void HandOver(Arrival arrival) { inbox_.Send(std::move(arrival)); }

 private:
  void Take(Arrival arrival);

  // First, so that it is gone last: the sessions and timers of the members below use it.
  asio::io_context io_{1};
  Games games_;
  Inbox<Arrival> inbox_;
  std::thread thread_;
};

}  // namespace game_server
