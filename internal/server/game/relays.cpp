/*
 * Routes messages for two kinds of connection: local clients whose matches run on other hosts, and
 * seats opened here for clients of other hosts. Carry starts a client under a new conn. Take
 * splits a subject and hands the data to the client or seat it names; a relay message with no seat
 * goes to Open, which may make one and pass its socket to arrive_. Entries stay in their map until
 * their done callback erases them, and one timer ticks while either map has entries.
 */
#include "internal/server/game/relays.hpp"

#include <asio/ip/tcp.hpp>

#include "internal/program/log.hpp"
#include "internal/server/game/opening_text.hpp"
#include "internal/server/game/random_hex.hpp"
#include "internal/server/game/relayed_client.hpp"
#include "internal/server/game/relayed_seat.hpp"
#include "internal/store/network_result.hpp"

namespace game_server {
namespace {

constexpr std::string_view kRoot = "quarbel.";
constexpr const char* kAny = "any";
// Relayed connections carried here at once, from all hosts; each costs two descriptors.
constexpr std::size_t kMaxSeats = 4096;

// "quarbel.<from>.<topic>.<to>.<conn>", split; empty parts when it is not so.
struct RelaySubject {
  std::string_view from, topic, to, conn;
};

// "quarbel.b.relay.any.7f" gives from "b", topic "relay", to "any" and conn "7f". Too few parts,
// an extra dot or an empty conn gives all parts empty, so the caller tests from. The views point
// into the subject's text and last only as long as it does.
RelaySubject Split(std::string_view subject) {
  if (!subject.starts_with(kRoot)) return {};
  subject.remove_prefix(kRoot.size());
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const std::size_t dot = subject.find('.');
    if (dot == std::string_view::npos) return {};
    parts[i] = subject.substr(0, dot);
    subject.remove_prefix(dot + 1);
  }
  if (subject.empty() || subject.find('.') != std::string_view::npos) return {};
  parts[3] = subject;
  if (!store::IsHostName(parts[0])) return {};
  return {parts[0], parts[1], parts[2], parts[3]};
}

}  // namespace

Relays::Relays(asio::io_context& io, std::string host, Publish publish, Runs runs, Arrive arrive)
    : io_(io),
      host_(std::move(host)),
      publish_(std::move(publish)),
      runs_(std::move(runs)),
      arrive_(std::move(arrive)),
      ticker_(io) {}

Relays::~Relays() = default;

std::vector<std::string> Relays::Subjects() const {
  return {"quarbel.*.relay." + host_ + ".*", std::string("quarbel.*.relay.") + kAny + ".*",
          "quarbel.*.relayed." + host_ + ".*"};
}

void Relays::Carry(Arrival arrival, const std::string& match_host) {
  const std::string conn = RandomHex(1);
  auto client = std::make_shared<RelayedClient>(
      io_, std::move(arrival), host_, conn, match_host,
      [this](const std::string& subject, std::string_view data) { publish_(subject, data); },
      [this, conn] { clients_.erase(conn); });
  // Stored before Start, which can end the client at once on its leftover bytes: the done callback
  // must find the entry to erase, or a finished client would stay in the map.
  clients_[conn] = client;
  client->Start();
  Arm();
}

void Relays::Take(std::string_view subject, std::string_view data) {
  const RelaySubject parts = Split(subject);
  // The "any" subject also matches what this host publishes itself, so its own messages are
  // dropped here.
  if (parts.from.empty() || parts.from == host_) return;
  if (parts.topic == "relayed" && parts.to == host_) {
    const auto found = clients_.find(std::string(parts.conn));
    if (found == clients_.end()) return;  // ended here already
    // A copy, not a reference into the map: FromHost may run the done callback, which erases the
    // entry and would otherwise destroy the client inside its own method.
    const std::shared_ptr<RelayedClient> client = found->second;
    return client->FromHost(parts.from, data);
  }
  if (parts.topic != "relay" || (parts.to != host_ && parts.to != kAny)) return;
  const Key key{std::string(parts.from), std::string(parts.conn)};
  if (const auto found = seats_.find(key); found != seats_.end()) {
    const std::shared_ptr<RelayedSeat> seat = found->second;
    return seat->FromRelay(data);
  }
  Open(key.first, key.second, data, parts.to == kAny);
}

void Relays::Open(const std::string& from, const std::string& conn, std::string_view data,
                  bool any) {
  MatchEnd end(RelayClock::now());
  const MatchEnd::Effects opened = end.FromRelay(data, RelayClock::now());
  if (opened.opening.empty()) return;  // a frame of a connection that ended here, or noise
  OpeningText text;
  std::string_view rest;
  if (text.Push(opened.opening, rest) != OpeningText::Status::kComplete || !rest.empty()) {
    program::LogWarn("relay refused",
                     {{"from", from}, {"conn", conn}, {"why", "not an opening text"}});
    return;
  }
  // Asked of every host: only the one that runs the match answers.
  if (any && !runs_(text.GameId())) return;
  if (!text.IsSpectator() && text.UserName().find('@') != std::string::npos) {
    program::LogWarn("relay refused", {{"from", from}, {"conn", conn}, {"why", "a name with @"}});
    return;
  }
  if (seats_.size() >= kMaxSeats) {
    program::LogWarn("relay refused", {{"from", from}, {"conn", conn}, {"why", "too many"}});
    return;
  }
  const std::string name =
      text.IsSpectator() ? std::string() : store::NetworkName(text.UserName(), from);
  // Host "b" answering conn "7f" of host "a" publishes on "quarbel.b.relayed.a.7f", and Take on a
  // looks up "7f" among its clients.
  const std::string subject = "quarbel." + host_ + ".relayed." + from + "." + conn;
  const Key key{from, conn};
  auto seat = std::make_shared<RelayedSeat>(
      io_, std::move(end), from + "/" + conn,
      [this, subject](std::string_view frame) { publish_(subject, frame); },
      [this, key] { seats_.erase(key); });
  support::Result<support::UniqueFd> fd = seat->Start();
  if (fd.error) {
    program::LogError("relay refused", {{"from", from}, {"why", fd.error.Text()}});
    return;
  }
  // Entered only once Start has succeeded, and before Arm, which does nothing while both maps are
  // empty.
  seats_[key] = seat;
  Arm();
  // A socket pair, not TCP: the shard only reads it and writes it.
  arrive_({.fd = std::move(fd.value),
           .protocol = asio::ip::tcp::v4(),
           .peer = "relay:" + from + "/" + conn,
           .game_id = text.GameId(),
           .user_name = name,
           .spectator = text.IsSpectator(),
           .rest = {},
           .relayed = true});
}

void Relays::Arm() {
  // With ticking_ set a wait is pending; setting the expiry again would cancel it and put off the
  // tick for the others.
  if (ticking_ || (clients_.empty() && seats_.empty())) return;
  ticking_ = true;
  ticker_.expires_after(kTick);
  ticker_.async_wait([this](const asio::error_code& error) {
    // A cancelled wait, as when the timer is destroyed, stops here before it touches members that
    // may be gone.
    if (error) return;
    // Cleared before Arm, which would otherwise return at once and end the ticking.
    ticking_ = false;
    TickAll();
    Arm();
  });
}

void Relays::TickAll() {
  // A tick may end a connection, which leaves its map.
  std::vector<std::shared_ptr<RelayedClient>> clients;
  std::vector<std::shared_ptr<RelayedSeat>> seats;
  // The copies let the maps shrink during the loops below and keep each object alive until its
  // Tick returns.
  for (const auto& [conn, client] : clients_) clients.push_back(client);
  for (const auto& [key, seat] : seats_) seats.push_back(seat);
  for (const std::shared_ptr<RelayedClient>& client : clients) client->Tick();
  for (const std::shared_ptr<RelayedSeat>& seat : seats) seat->Tick();
}

}  // namespace game_server
