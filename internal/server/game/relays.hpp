#pragma once

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "internal/server/game/handover.hpp"

namespace game_server {

class RelayedClient;
class RelayedSeat;

// The relayed connections of a networked game server, on its main thread. A connection whose
// match runs on another host is carried there over the network (RelayedClient); a connection
// carried here from another host joins the match here as a local one would (RelayedSeat).
// Subjects, each host speaking only on its own:
//   quarbel.<from>.relay.<host>.<conn>     to the match's host (<host> "any": whoever runs it)
//   quarbel.<host>.relayed.<from>.<conn>   back to the relaying host
class Relays {
 public:
  // Alive frames and silence are checked this often, for every relayed connection at once: one
  // timer, not one per connection.
  static constexpr std::chrono::milliseconds kTick{100};

  using Publish = std::function<void(const std::string& subject, std::string_view data)>;
  // Whether a match of `game_id` runs here, for a spectator who asks every host.
  using Runs = std::function<bool(const std::string& game_id)>;
  // A relayed connection arrives here, as from the listener.
  using Arrive = std::function<void(Arrival)>;

  Relays(asio::io_context& io, std::string host, Publish publish, Runs runs, Arrive arrive);
  ~Relays();

  // The subjects to subscribe to.
  std::vector<std::string> Subjects() const;
  // A message on one of them.
  void Take(std::string_view subject, std::string_view data);

  // Carries `arrival` to the match's host, or to every host when it is unknown.
  void Carry(Arrival arrival, const std::string& match_host);

 private:
  using Key = std::pair<std::string, std::string>;  // (host, conn)

  void Open(const std::string& from, const std::string& conn, std::string_view data, bool any);
  // Ticks while any relayed connection is open.
  void Arm();
  void TickAll();

  asio::io_context& io_;
  const std::string host_;
  Publish publish_;
  Runs runs_;
  Arrive arrive_;
  std::map<std::string, std::shared_ptr<RelayedClient>> clients_;  // by conn
  std::map<Key, std::shared_ptr<RelayedSeat>> seats_;              // by relaying host and conn
  asio::steady_timer ticker_;
  bool ticking_ = false;
};

}  // namespace game_server
