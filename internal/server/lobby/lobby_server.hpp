#pragma once

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "internal/program/heap_trimmer.hpp"
#include "internal/program/host_port.hpp"
#include "internal/program/listener.hpp"
#include "internal/program/log.hpp"
#include "internal/server/link/messages.hpp"
#include "internal/server/lobby/connect_gate.hpp"
#include "internal/server/lobby/effects.hpp"
#include "internal/server/lobby/game_link.hpp"
#include "internal/server/lobby/lobby_network.hpp"
#include "internal/server/lobby/name_owners.hpp"
#include "internal/server/lobby/room.hpp"
#include "internal/server/lobby/session.hpp"
#include "internal/server/lobby/standings.hpp"
#include "internal/support/error.hpp"

namespace lobby_server {

inline constexpr int kMaxInviteTimeout = 3600;  // seconds an invitation may be left to wait
// Connections one account holds at once by default: a person's clients, boards and bot with
// room to spare, far below what would fill the server's descriptors.
inline constexpr int kDefaultAccountConnections = 64;
inline constexpr int kMaxAccountConnections = 1 << 20;

// What one account may hold of the lobby at once.
struct AccountLimits {
  int connections = kDefaultAccountConnections;
  int names = kDefaultNamesPerAccount;  // owned for good
};

// The lobby on one io_context: accepts clients, feeds what they send to the room and carries
// out what the room asks for. With a link path it tells the game server of the games agreed,
// and hears how their matches ended. With a database path, players' records are read from it
// (on the database's own thread) for their welcome, "!me" and "!top".
class LobbyServer final : private SessionEvents {
 public:
  LobbyServer(asio::io_context& io, std::chrono::seconds invite_timeout,
              const std::string& link_path = {}, std::optional<std::string> database = std::nullopt,
              std::optional<HouseBot> house = std::nullopt, AccountLimits limits = {});

  // Makes this the lobby of `host` in a network of lobbies (lobby_network.hpp); before Start.
  support::Error JoinNetwork(asio::io_context& io, network::Settings settings, std::string host);
  // Binds the listening socket; the error says why not (say, the port is in use).
  support::Error Listen(const program::HostPort& at);
  void Start();

 private:
  void Admit(asio::ip::tcp::socket socket);
  // Carries out the room's effects in their order.
  void Apply(Effects effects);
  void Carry(const server_link::Announcement& game);
  void Carry(const server_link::Void& game);
  void Carry(Delivery& delivery);
  void Carry(const RecordQuery& query);
  void Carry(const NameClaim& claim);
  void Carry(const Closing& closing);
  void Carry(const program::LogEntry& event);
  void Deliver(ConnId to, std::shared_ptr<const std::string> message, bool notice);
  // Keeps the expiry timer set for the room's next invitation deadline.
  void ArmExpiry();

  void OnMessage(ConnId id, std::string_view message) override;
  void OnFramingFault(ConnId id, FramingFault fault) override;
  void OnNameTimeout(ConnId id) override;
  void OnClosed(ConnId id, std::string_view why) override;
  void OnMatchEnded(const match::MatchResult& result);

  program::Listener listener_;
  asio::steady_timer expiry_;
  std::optional<Room::Clock::time_point> expiry_due_;  // what expiry_ waits for, if anything
  Room room_;
  ConnectGate gate_;
  std::unordered_map<ConnId, std::shared_ptr<Session>> sessions_;
  program::HeapTrimmer trimmer_;
  struct Source {
    std::string name;  // as gate_ named it
    bool pays_on_end;
  };
  std::unordered_map<ConnId, Source> sources_;  // of every session
  ConnId next_id_ = 1;
  std::optional<GameLink> link_;
  std::unique_ptr<LobbyNetwork> network_;  // on a network of lobbies
  // None without a database; made before what uses it, so it outlives them.
  std::unique_ptr<server_database::IoWorker> database_;
  std::unique_ptr<NameOwners> name_owners_;  // in the database, when there is one
  std::unique_ptr<Standings> standings_;
};

}  // namespace lobby_server
