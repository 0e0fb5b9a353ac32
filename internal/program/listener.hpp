#pragma once

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>

#include "internal/program/host_port.hpp"
#include "internal/support/error.hpp"

namespace program {

// A server's listening socket: accepts for as long as its io_context runs and hands each new
// connection on, Nagle off (each record leaves at once), with a fixed send buffer and TCP
// keepalive and a bound on how long what it sent may go unacknowledged (a peer that vanished
// is gone within a minute, whether or not it was sent anything since). A failed
// accept (out of descriptors, say) is logged and retried after a pause.
class Listener {
 public:
  using OnConnection = std::function<void(asio::ip::tcp::socket)>;

  // `send_buffer_bytes` is the kernel's share of a peer's backlog: small, so that a peer that
  // stops reading soon fills it and then its session's bounded queue, and is dropped.
  Listener(asio::io_context& io, int send_buffer_bytes);

  // Binds and listens, or says why not ("Address already in use"). A host name listens on the
  // first address it resolves to.
  support::Error Listen(const HostPort& at);
  asio::ip::tcp::endpoint LocalEndpoint() const;

  void Start(OnConnection on_connection);

 private:
  void Accept();
  void Take(asio::ip::tcp::socket socket);

  asio::ip::tcp::acceptor acceptor_;
  asio::steady_timer pause_;
  int send_buffer_bytes_;
  OnConnection on_connection_;
};

// "127.0.0.1:12345" or "[::1]:42069", as the logs show an address.
std::string EndpointText(const asio::ip::tcp::endpoint& endpoint);

}  // namespace program
