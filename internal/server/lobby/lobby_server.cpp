#include "internal/server/lobby/lobby_server.hpp"

#include <chrono>
#include <string>
#include <utility>

#include "internal/server/lobby/event_log.hpp"
#include "internal/server/lobby/game_id.hpp"

namespace lobby_server {
namespace {

// Wait after a failed accept (out of descriptors, say) before the next, so the loop does not
// spin while the condition lasts.
constexpr std::chrono::milliseconds kAcceptPause{100};
// The kernel's share of a client's backlog, fixed so that a client that stops reading fills
// its queue soon and holds a bounded amount of memory; a lobby's messages are small.
constexpr int kSendBufferBytes = 64 * 1024;

std::string PeerOf(const asio::ip::tcp::socket& socket) {
  asio::error_code error;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
  if (error) return "an unknown peer";
  return peer.address().to_string() + ":" + std::to_string(peer.port());
}

}  // namespace

LobbyServer::LobbyServer(asio::io_context& io, asio::ip::tcp::acceptor acceptor,
                         std::chrono::seconds invite_timeout)
    : acceptor_(std::move(acceptor)),
      accept_pause_(io),
      expiry_(io),
      room_(NewGameId, Room::Clock::now, invite_timeout) {}

void LobbyServer::Start() {
  Accept();
}

void LobbyServer::Accept() {
  acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
    if (error) {
      if (error == asio::error::operation_aborted) return;
      LogEvent("accept failed: " + error.message());
      accept_pause_.expires_after(kAcceptPause);
      accept_pause_.async_wait([this](const asio::error_code& e) {
        if (!e) Accept();
      });
      return;
    }
    const ConnId id = next_id_++;
    asio::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
    LogEvent("connection " + std::to_string(id) + " from " + PeerOf(socket));
    SessionEvents& events = *this;
    auto session = std::make_shared<Session>(std::move(socket), id, events);
    sessions_.emplace(id, session);
    room_.Open(id);
    session->Start();
    Accept();
  });
}

void LobbyServer::Apply(Effects effects) {
  for (const std::string& event : effects.events) LogEvent(event);
  for (Delivery& delivery : effects.deliveries) {
    const auto it = sessions_.find(delivery.to);
    if (it != sessions_.end()) it->second->Deliver(std::move(delivery.message));
  }
  for (const ConnId id : effects.closes) {
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) it->second->CloseAfterWrites();
  }
  ArmExpiry();
}

void LobbyServer::ArmExpiry() {
  const std::optional<Room::Clock::time_point> next = room_.NextExpiry();
  if (!next || (expiry_due_ && *expiry_due_ <= *next)) return;
  expiry_due_ = next;
  expiry_.expires_at(*next);  // cancels an earlier wait, whose handler then does nothing
  expiry_.async_wait([this](const asio::error_code& error) {
    if (error) return;
    expiry_due_.reset();
    Apply(room_.ExpireInvitations());
  });
}

void LobbyServer::OnMessage(ConnId id, std::string_view message) {
  Apply(room_.Receive(id, message));
}

void LobbyServer::OnFramingFault(ConnId id, FramingFault fault) {
  Apply(room_.Reject(id, fault));
}

void LobbyServer::OnNameTimeout(ConnId id) {
  Apply(room_.NameTimeout(id));
}

void LobbyServer::OnClosed(ConnId id, std::string_view why) {
  sessions_.erase(id);
  Apply(room_.Close(id, why));
}

support::Error Listen(asio::ip::tcp::acceptor& acceptor, const asio::ip::tcp::endpoint& endpoint) {
  asio::error_code error;
  acceptor.open(endpoint.protocol(), error);
  // Lets a restarted server take its port back while old connections wind down.
  if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
  if (!error) acceptor.bind(endpoint, error);
  if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return support::Error::New(error.message());
  return {};
}

}  // namespace lobby_server
