/*
 * Keeps trying to connect a local socket: a failed connect or peer check goes to Retry, whose
 * timer leads back to Dial, and a good socket goes to the callback. Connecting alone does not
 * reset the back-off; only Settled does.
 */
#include "internal/server/link/dialer.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "internal/program/log.hpp"
#include "internal/server/link/peer_credentials.hpp"

namespace server_link {

Dialer::Dialer(asio::io_context& io, std::string path, std::function<void(Socket)> on_connected)
    : io_(io), path_(std::move(path)), on_connected_(std::move(on_connected)), pause_(io) {}

void Dialer::Start() {
  Dial();
}

void Dialer::Retry(const std::string& why) {
  if (!down_) {
    program::LogWarn("link down", {{"path", path_}, {"why", why}});
    down_ = true;
  } else {
    program::LogDebug("link still down", {{"path", path_}, {"why", why}});
  }
  pause_.expires_after(backoff_);
  // The pause above uses the value before doubling, so the waits run 100, 200, 400, 800, 1600,
  // 3200 and then 5000 ms.
  backoff_ = std::min(backoff_ * 2, kMaxBackoff);
  pause_.async_wait([this](const asio::error_code& error) {
    // Setting a new expiry cancels a wait still pending, which ends here with an error and does
    // not dial.
    if (!error) Dial();
  });
}

void Dialer::Settled() {
  program::LogInfo("link up", {{"path", path_}});
  backoff_ = kFirstBackoff;
  down_ = false;
}

void Dialer::Dial() {
  // Shared with the handler, so the socket outlives this call until the connect completes.
  auto socket = std::make_shared<Socket>(io_);
  socket->async_connect(asio::local::stream_protocol::endpoint(path_),
                        [this, socket](const asio::error_code& error) {
                          if (error) return Retry(error.message());
                          if (support::Error refused = CheckPeerIsOurs(socket->native_handle())) {
                            return Retry("refused: " + refused.Text());
                          }
                          on_connected_(std::move(*socket));
                        });
}

}  // namespace server_link
