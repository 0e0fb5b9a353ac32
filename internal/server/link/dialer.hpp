#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <string>

namespace server_link {

// The lobby's end of the link: dials the game server's socket, and after a failure or a loss
// dials again, waiting longer each time up to kMaxBackoff. A connection is handed on only when
// the game server runs as the lobby's own user. The first failure after the link worked (or
// at start) is logged; the tries after it only at debug level, so a game server that stays
// away costs one line, not one per try.
class Dialer {
 public:
  using Socket = asio::local::stream_protocol::socket;
  static constexpr std::chrono::milliseconds kFirstBackoff{100};
  static constexpr std::chrono::milliseconds kMaxBackoff{5000};

  Dialer(asio::io_context& io, std::string path, std::function<void(Socket)> on_connected);

  // Dials now.
  void Start();
  // The link is lost or refused for `why`: dials again after the back-off.
  void Retry(const std::string& why);
  // The link works: the next loss is logged, and retried soon.
  void Settled();

 private:
  void Dial();

  asio::io_context& io_;
  const std::string path_;
  std::function<void(Socket)> on_connected_;
  asio::steady_timer pause_;
  std::chrono::milliseconds backoff_ = kFirstBackoff;
  bool down_ = false;  // a failure has been logged since the link last worked
};

}  // namespace server_link
