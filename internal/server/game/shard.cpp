/*
 * Runs one event loop on its own thread; connections handed over from other threads leave the
 * inbox there, and each becomes a Session among the shard's games.
 */
#include "internal/server/game/shard.hpp"

#include <memory>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/game/session.hpp"

namespace game_server {

Shard::Shard(const Options& options, Games::OnVacated on_vacated)
    : games_(io_, options, std::move(on_vacated)),
      inbox_(io_, [this](Arrival arrival) { Take(std::move(arrival)); }) {
  // Started last, once the games and inbox that the loop serves are built.
  thread_ = std::thread([this] { io_.run(); });
}

Shard::~Shard() {
  // Stopped first, since join waits for run() to return.
  io_.stop();
  thread_.join();
}

void Shard::Take(Arrival arrival) {
  games_.Arrived(arrival.game_id);
  asio::ip::tcp::socket socket(io_);
  asio::error_code error;
  socket.assign(arrival.protocol, arrival.fd.get(), error);
  if (error) {
    program::LogError("hand-over failed", {{"peer", arrival.peer}, {"error", error.message()}});
  } else {
    arrival.fd.release();  // the socket owns it now
    std::make_shared<Session>(std::move(socket), games_, arrival.peer, arrival.game_id,
                              arrival.user_name)
        ->Start(arrival);
  }
  // Reached after a failed assign too, so each Arrived gets its Settle.
  games_.Settle(arrival.game_id);
}

}  // namespace game_server
