/*
 * Joins client sessions, the room and the services around it: game link, name owners, standings
 * and the network of lobbies. What happens to a session, a timer or a service becomes a call on
 * the room, and the effects it returns go through Apply, which hands each to the Carry for its
 * type. Sessions and their sources are kept under the same connection id, added in Admit and
 * removed in OnClosed. Link, standings and network are optional, and effects meant for an absent
 * one are skipped.
 */
#include "internal/server/lobby/lobby_server.hpp"

#include <string>
#include <utility>
#include <variant>

#include "internal/program/log.hpp"
#include "internal/server/lobby/game_id.hpp"
#include "internal/server/lobby/stored_name_owners.hpp"

namespace lobby_server {
namespace {

// The kernel's share of a client's backlog, fixed so that a client that stops reading fills
// its queue soon and holds a bounded amount of memory; a lobby's messages are small.
constexpr int kSendBufferBytes = 64 * 1024;

std::string PeerOf(const asio::ip::tcp::socket& socket) {
  asio::error_code error;
  // The form with an error code does not throw when the client has already gone; the log then says
  // "unknown".
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(error);
  return error ? "unknown" : program::EndpointText(peer);
}

}  // namespace

LobbyServer::LobbyServer(asio::io_context& io, std::chrono::seconds invite_timeout,
                         const std::string& link_path, std::optional<std::string> database,
                         std::optional<HouseBot> house, AccountLimits limits)
    : listener_(io, kSendBufferBytes),
      expiry_(io),
      room_(NewGameId, Room::Clock::now, invite_timeout, {}, std::move(house)),
      gate_(static_cast<std::size_t>(limits.connections)),
      trimmer_(io) {
  if (!link_path.empty()) {
    link_.emplace(
        io, link_path,
        GameLink::Events{
            .held_games = [this] { return room_.HeldGames(); },
            .on_result = [this](const match::MatchResult& result) { OnMatchEnded(result); }});
  }
  // Without a database, name owners are kept in memory and standings_ stays null, so record
  // queries go unanswered.
  if (!database) {
    name_owners_ = std::make_unique<MemoryNameOwners>(limits.names);
    return;
  }
  // Made first, because both objects below are handed a reference to it.
  database_ = std::make_unique<server_database::IoWorker>(io, std::move(*database));
  name_owners_ = std::make_unique<StoredNameOwners>(*database_, limits.names);
  standings_ =
      std::make_unique<Standings>(*database_, [this](ConnId to, Standings::Messages messages) {
        for (auto& message : messages) Deliver(to, std::move(message), /*notice=*/false);
      });
}

support::Error LobbyServer::JoinNetwork(asio::io_context& io, network::Settings settings,
                                        std::string host) {
  // This has to come before the next statement, which moves `host` away.
  if (standings_) standings_->UseNetworkNames(host);
  network_ = std::make_unique<LobbyNetwork>(io, room_, std::move(settings), std::move(host),
                                            [this](Effects effects) { Apply(std::move(effects)); });
  return network_->Start();
}

support::Error LobbyServer::Listen(const program::HostPort& at) {
  return listener_.Listen(at);
}

void LobbyServer::Start() {
  program::LogInfo("listening", {{"address", program::EndpointText(listener_.LocalEndpoint())}});
  listener_.Start([this](asio::ip::tcp::socket socket) { Admit(std::move(socket)); });
  if (link_) link_->Start();
}

void LobbyServer::Admit(asio::ip::tcp::socket socket) {
  ConnectGate::Arrival arrival = gate_.Arrive(socket.native_handle(), ConnectGate::Clock::now());
  if (!arrival.admitted) return;  // the socket closes here; the gate has logged it
  const ConnId id = next_id_++;
  // Logged while the socket is still here: the session below takes it, and PeerOf needs it.
  program::LogInfo("connected",
                   {{"conn", id}, {"peer", PeerOf(socket)}, {"source", arrival.source}});
  sources_.emplace(id, Source{arrival.source, arrival.pays_on_end});
  SessionEvents& events = *this;
  auto session = std::make_shared<Session>(std::move(socket), id, events, room_.Players());
  sessions_.emplace(id, session);
  trimmer_.Count(sessions_.size());
  // The last use of arrival.source, so it can be moved; the log and sources_ have read it above.
  room_.Open(id, arrival.owner, std::move(arrival.source));
  // Started last, so the session is registered and the room knows the id before its first event
  // can arrive.
  session->Start();
}

void LobbyServer::Apply(Effects effects) {
  // What goes to other hosts leaves first, in the room's order: writing to every client of a
  // full lobby takes milliseconds, which the other hosts need not wait for.
  if (network_) {
    for (Effect& effect : effects.steps) {
      Delivery* delivery = std::get_if<Delivery>(&effect);
      if (delivery == nullptr) continue;
      if (const std::string* remote = room_.RemoteName(delivery->to)) {
        network_->Deliver(*remote, *delivery->message);
        // An empty message marks the delivery as done, and Carry skips it in the second pass.
        delivery->message.reset();
      }
    }
    // Published even when no step was a remote delivery, since the room's news is kept apart from
    // its effects.
    network_->Publish();
  }
  for (Effect& effect : effects.steps) {
    std::visit([this](auto& one) { Carry(one); }, effect);
  }
  // The step may have added an invitation that is due before the one now waited for.
  ArmExpiry();
}

void LobbyServer::Carry(const server_link::Announcement& game) {
  if (link_) link_->Announce(game);
}

void LobbyServer::Carry(const server_link::Void& game) {
  if (link_) link_->Void(game.game_id);
}

void LobbyServer::Carry(Delivery& delivery) {
  if (delivery.message) Deliver(delivery.to, std::move(delivery.message), delivery.notice);
}

void LobbyServer::Carry(const RecordQuery& query) {
  if (standings_) standings_->Ask(query);
}

void LobbyServer::Carry(const NameClaim& claim) {
  // The id is copied into the handler because `claim` belongs to the effects being carried out,
  // which may be gone when the answer comes.
  name_owners_->Claim(claim, [this, id = claim.id](support::Result<std::optional<uid_t>> owner) {
    if (owner.error) {
      program::LogWarn("name not checked", {{"conn", id}, {"error", owner.error.Text()}});
      // A failed lookup is reported to the room as unchecked, which keeps it apart from a name
      // found to have no owner.
      return Apply(room_.NameUnchecked(id));
    }
    Apply(room_.NameOwnerFound(id, owner.value));
  });
}

void LobbyServer::Carry(const Closing& closing) {
  const auto it = sessions_.find(closing.id);
  // The session may have ended before this step, and then there is nothing left to close.
  if (it != sessions_.end()) it->second->CloseAfterWrites();
}

void LobbyServer::Carry(const program::LogEntry& event) {
  program::Log(event);
}

void LobbyServer::Deliver(ConnId to, std::shared_ptr<const std::string> message, bool notice) {
  const auto it = sessions_.find(to);
  if (it != sessions_.end()) it->second->Deliver(std::move(message), notice);
}

void LobbyServer::ArmExpiry() {
  const std::optional<Room::Clock::time_point> next = room_.NextExpiry();
  // An earlier or equal wait is kept. With one set for second 30 and the next deadline at 40, it
  // fires at 30 and Apply then arms 40. A wait whose invitation was answered meanwhile just fires
  // early.
  if (!next || (expiry_due_ && *expiry_due_ <= *next)) return;
  expiry_due_ = next;
  expiry_.expires_at(*next);  // cancels an earlier wait, whose handler then does nothing
  expiry_.async_wait([this](const asio::error_code& error) {
    if (error) return;
    // Cleared before Apply, whose ArmExpiry would otherwise take the finished wait for a pending
    // one and set no new timer.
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
  // Removed before the room is told, so effects still addressed to this id find no session and are
  // skipped.
  sessions_.erase(id);
  trimmer_.Count(sessions_.size());
  if (const auto source = sources_.find(id); source != sources_.end()) {
    // The gate gets back the source name and flag it gave on arrival, which is why Admit stored
    // them.
    gate_.Left(source->second.name, source->second.pays_on_end, ConnectGate::Clock::now());
    sources_.erase(source);
  }
  Apply(room_.Close(id, why));
}

void LobbyServer::OnMatchEnded(const match::MatchResult& result) {
  Apply(room_.MatchEnded(result));
}

}  // namespace lobby_server
