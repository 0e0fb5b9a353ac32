#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/program/log_throttle.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/opening_text.hpp"

namespace game_server {

// A new connection on the main thread, until its opening text is read. Then it lets go of the
// connection, untouched by any write, as an Arrival for the shard of its game; a connection
// that sends no valid opening text in time is closed here, its line among `refusals`, which a
// storm cannot make more than a few a second.
class OpeningReader final : public std::enable_shared_from_this<OpeningReader> {
 public:
  static constexpr std::chrono::seconds kTimeout{10};

  struct Events {
    std::function<void(Arrival)> on_arrival;
    std::function<void()> on_dropped;  // closed here, with no arrival
  };

  OpeningReader(asio::ip::tcp::socket socket, support::Owner owner, Events events,
                program::LogThrottle& refusals);

  void Start();

 private:
  static constexpr std::size_t kReadBytes = 512;  // at most in one read, into the thread's buffer

  void Read();
  void OnRead(const asio::error_code& error, std::string_view read);
  void HandOver(std::string_view rest);
  void Drop(std::string_view event, std::string_view why);

  asio::ip::tcp::socket socket_;
  asio::steady_timer deadline_;
  support::Owner owner_;
  Events events_;
  program::LogThrottle& refusals_;
  std::string peer_;
  OpeningText opening_;
  bool done_ = false;
};

}  // namespace game_server
