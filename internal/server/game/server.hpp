#pragma once

#include <asio/io_context.hpp>
#include <memory>
#include <vector>

#include "internal/program/host_port.hpp"
#include "internal/program/listener.hpp"
#include "internal/server/game/handover.hpp"
#include "internal/server/game/inbox.hpp"
#include "internal/server/game/options.hpp"
#include "internal/server/game/placement.hpp"
#include "internal/support/error.hpp"

namespace game_server {

class Shard;

// The game server. Its main thread accepts connections and reads their opening texts, then
// hands each to the shard of its game, where the game's players are paired and its match
// runs; matches never share state, so each shard runs its own on a thread of its own. What
// the shards report comes back to the main thread: every match's result leaves from here.
class Server {
 public:
  Server(asio::io_context& io, const Options& options);
  ~Server();

  // Binds the listening socket; the error says why not (say, the port is in use).
  support::Error Listen(const program::HostPort& at);
  void Start();

 private:
  void Arrive(Arrival arrival);
  void Take(Released released);

  const Options options_;
  program::Listener listener_;
  Placements placements_;
  Inbox<Released> inbox_;
  // Last, so that they stop before what they report to goes.
  std::vector<std::unique_ptr<Shard>> shards_;
};

// The threads that `options` asks for: one per core unless a number is given.
int ThreadsFor(const Options& options);

}  // namespace game_server
