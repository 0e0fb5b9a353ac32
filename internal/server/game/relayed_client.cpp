/*
 * Carries one local client's traffic to the host that runs its match and back. Bytes read from the
 * socket and frames from the host both go through end_, and Apply turns the resulting Effects into
 * published frames and records for the socket. Start comes before the other calls, on an object
 * already held by a shared_ptr, since it makes the pipe. Apply or Finish ends the client, and
 * finished_ then keeps later events from sending more.
 */
#include "internal/server/game/relayed_client.hpp"

#include <utility>

#include "internal/program/log.hpp"

namespace game_server {
namespace {

// Game "g1" gives "g1:ann" for the player ann and "g1::watch" for a spectator, whose user name is
// left out.
std::string OpeningOf(const Arrival& arrival) {
  return arrival.game_id + (arrival.spectator ? "::watch" : ":" + arrival.user_name);
}

}  // namespace

RelayedClient::RelayedClient(asio::io_context& io, Arrival arrival, std::string self,
                             std::string conn, std::string match_host, Publish publish,
                             std::function<void()> done)
    : end_(OpeningOf(arrival), arrival.spectator, RelayClock::now()),
      io_(io),
      fd_(std::move(arrival.fd)),
      family_(arrival.protocol.family()),
      self_(std::move(self)),
      conn_(std::move(conn)),
      match_host_(std::move(match_host)),
      any_(match_host_ == "any"),
      game_id_(arrival.game_id),
      peer_(arrival.peer),
      rest_(std::move(arrival.rest)),
      publish_(std::move(publish)),
      done_(std::move(done)) {}

void RelayedClient::Start() {
  const std::weak_ptr<RelayedClient> weak = weak_from_this();
  pipe_ = std::make_shared<RelayPipe>(
      io_, std::move(fd_), family_,
      RelayPipe::Events{
          .read =
              [weak](std::string_view read) {
                if (auto self = weak.lock()) {
                  self->Apply(self->end_.FromClient(read, RelayClock::now()));
                }
              },
          .ended =
              [weak](std::string_view why) {
                if (auto self = weak.lock()) self->Finish(why);
              },
      });
  program::LogInfo("relaying",
                   {{"peer", peer_}, {"game", game_id_}, {"host", match_host_}, {"conn", conn_}});
  // Published before the pipe starts, so the opening goes out ahead of any record of the client.
  publish_(Subject(), end_.Opening());
  pipe_->Start();
  // Bytes that came with the arrival do not come through the pipe, so they are fed in here, after
  // the opening.
  if (!rest_.empty()) Apply(end_.FromClient(std::exchange(rest_, {}), RelayClock::now()));
}

std::string RelayedClient::Subject() const {
  return "quarbel." + self_ + ".relay." + match_host_ + "." + conn_;
}

void RelayedClient::FromHost(std::string_view host, std::string_view frame) {
  if (finished_) return;
  if (host != match_host_) {
    if (!any_ || match_host_ != "any") return;  // only the host that answered first
    // Subject() uses the new name from here on: once "b" has answered, frames go to b and no
    // longer to "any".
    match_host_ = std::string(host);
  }
  Apply(end_.FromHost(frame, RelayClock::now()));
}

void RelayedClient::Apply(ClientEnd::Effects out) {
  if (finished_) return;
  for (const std::string& frame : out.to_host) publish_(Subject(), frame);
  for (const Record& record : out.to_client) pipe_->Send(record);
  if (!out.ended.empty()) {
    program::LogWarn(
        "relay ended",
        {{"peer", peer_}, {"game", game_id_}, {"host", match_host_}, {"why", out.ended}});
  }
  if (out.close_client) {
    pipe_->CloseAfterFlush();
    finished_ = true;
    // Emptying done_ first makes it run at most once. It may drop the owner's reference, so
    // whoever calls in must hold a shared_ptr.
    if (done_) std::exchange(done_, nullptr)();
  }
}

void RelayedClient::Tick() {
  if (!finished_) Apply(end_.Tick(RelayClock::now()));
}

void RelayedClient::Finish(std::string_view why) {
  if (finished_) return;
  program::LogInfo("relayed client left", {{"peer", peer_}, {"game", game_id_}, {"why", why}});
  ClientEnd::Effects out = end_.ClientGone(RelayClock::now());
  for (const std::string& frame : out.to_host) publish_(Subject(), frame);
  finished_ = true;
  if (done_) std::exchange(done_, nullptr)();
}

}  // namespace game_server
