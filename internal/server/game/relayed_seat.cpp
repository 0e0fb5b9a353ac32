#include "internal/server/game/relayed_seat.hpp"

#include <sys/socket.h>

#include <utility>

#include "internal/program/log.hpp"

namespace game_server {

RelayedSeat::RelayedSeat(asio::io_context& io, MatchEnd end, std::string what, Publish publish,
                         std::function<void()> done)
    : io_(io),
      end_(std::move(end)),
      what_(std::move(what)),
      publish_(std::move(publish)),
      done_(std::move(done)) {}

support::Result<support::UniqueFd> RelayedSeat::Start() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    return {{}, support::Error::FromErrno(errno)};
  }
  support::UniqueFd mine(pair[0]);
  support::UniqueFd theirs(pair[1]);
  const std::weak_ptr<RelayedSeat> weak = weak_from_this();
  pipe_ = std::make_shared<RelayPipe>(
      io_, std::move(mine), AF_UNIX,
      RelayPipe::Events{
          .read =
              [weak](std::string_view read) {
                auto self = weak.lock();
                if (!self) return;
                // The session writes whole records; a read may hold several, or part of one.
                self->framer_.Push(read, [&](std::string_view record) {
                  self->publish_(self->end_.Deliver(std::make_shared<const std::string>(record),
                                                    RelayClock::now()));
                });
              },
          .ended =
              [weak](std::string_view) {
                if (auto self = weak.lock()) self->Finish();
              },
      });
  pipe_->Start();
  return {std::move(theirs), {}};
}

void RelayedSeat::FromRelay(std::string_view frame) {
  Apply(end_.FromRelay(frame, RelayClock::now()));
}

void RelayedSeat::Apply(MatchEnd::Effects out) {
  if (finished_) return;
  for (const std::string& frame : out.to_relay) publish_(frame);
  for (std::string& record : out.records) {
    pipe_->Send(std::make_shared<const std::string>(std::move(record)));
  }
  if (out.gone) {
    program::LogInfo("relayed player gone", {{"who", what_}, {"why", out.why}});
    // The match's session reads the end and leaves, as a player's connection that ends.
    pipe_->Close();
    finished_ = true;
    if (done_) std::exchange(done_, nullptr)();
  }
}

void RelayedSeat::Tick() {
  if (!finished_) Apply(end_.Tick(RelayClock::now()));
}

void RelayedSeat::Finish() {
  // The session closed its end after the last record: the relay is told, and is done.
  if (finished_) return;
  publish_(end_.Close(RelayClock::now()));
  finished_ = true;
  if (done_) std::exchange(done_, nullptr)();
}

}  // namespace game_server
