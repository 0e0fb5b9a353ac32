#pragma once

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>

#include "internal/support/error.hpp"

namespace server_link {

// The game server's end of the link: a Unix stream socket at a path, made with mode 0600, that
// hands on each connection whose peer runs as this server's own user. Any other peer is logged
// and closed before a byte is read, so nobody else on the host can announce games or read
// results.
class UnixListener {
 public:
  using Socket = asio::local::stream_protocol::socket;

  explicit UnixListener(asio::io_context& io);

  // Binds at `path`. A socket file that nobody listens on any more (left by a server that
  // stopped) is removed first; a live one, or a file that is no socket, is left alone and the
  // error says so.
  support::Error Listen(const std::string& path);
  void Start(std::function<void(Socket)> on_peer);

 private:
  void Accept();

  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer pause_;
  std::string path_;
  std::function<void(Socket)> on_peer_;
};

}  // namespace server_link
