#pragma once

#include <asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/server/game/handover.hpp"
#include "internal/server/game/relay_client_end.hpp"
#include "internal/server/game/relay_pipe.hpp"

namespace game_server {

// A local client of a match that runs on another host: its socket on this host's main thread,
// its records carried to the match's host and back (ClientEnd says how).
class RelayedClient final : public std::enable_shared_from_this<RelayedClient> {
 public:
  using Publish = std::function<void(const std::string& subject, std::string_view data)>;

  // `match_host` is the host that runs the match, or "any" when this host does not know it:
  // then the first host to answer is the one.
  RelayedClient(asio::io_context& io, Arrival arrival, std::string self, std::string conn,
                std::string match_host, Publish publish, std::function<void()> done);

  void Start();
  // A frame from `host` for this connection.
  void FromHost(std::string_view host, std::string_view frame);
  // Time passes (Relays::kTick): an alive frame when due; the end when the host is silent.
  void Tick();

 private:
  void Apply(ClientEnd::Effects out);
  void Finish(std::string_view why);
  std::string Subject() const;

  ClientEnd end_;
  asio::io_context& io_;
  support::UniqueFd fd_;  // until Start gives it to the pipe
  int family_;
  std::shared_ptr<RelayPipe> pipe_;
  const std::string self_;
  const std::string conn_;
  std::string match_host_;
  const bool any_;
  const std::string game_id_;
  const std::string peer_;
  std::string rest_;
  Publish publish_;
  std::function<void()> done_;
  bool finished_ = false;
};

}  // namespace game_server
