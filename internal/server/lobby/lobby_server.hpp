#pragma once

#include <asio.hpp>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "internal/program/host_port.hpp"
#include "internal/program/listener.hpp"
#include "internal/server/lobby/room.hpp"
#include "internal/server/lobby/session.hpp"
#include "internal/support/error.hpp"

namespace lobby_server {

// The lobby on one io_context: accepts clients, feeds what they send to the room and carries
// out what the room asks for.
class LobbyServer final : private SessionEvents {
 public:
  explicit LobbyServer(asio::io_context& io);

  // Binds the listening socket; the error says why not (say, the port is in use).
  support::Error Listen(const program::HostPort& at);
  void Start();

 private:
  void Admit(asio::ip::tcp::socket socket);
  void Apply(Effects effects);

  void OnMessage(ConnId id, std::string_view message) override;
  void OnFramingFault(ConnId id, FramingFault fault) override;
  void OnNameTimeout(ConnId id) override;
  void OnClosed(ConnId id, std::string_view why) override;

  program::Listener listener_;
  Room room_;
  std::unordered_map<ConnId, std::shared_ptr<Session>> sessions_;
  ConnId next_id_ = 1;
};

}  // namespace lobby_server
