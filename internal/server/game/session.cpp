#include "internal/server/game/session.hpp"

#include <asio/post.hpp>
#include <utility>

#include "internal/pong/pong.hpp"
#include "internal/program/log.hpp"
#include "internal/server/game/games.hpp"

namespace game_server {

Session::Session(asio::ip::tcp::socket socket, Games& games, std::string peer, std::string game_id,
                 std::string user_name)
    : socket_(std::move(socket)),
      deadline_(socket_.get_executor()),
      games_(games),
      peer_(std::move(peer)),
      game_id_(std::move(game_id)),
      user_name_(std::move(user_name)) {}

void Session::Start(const Arrival& arrival) {
  writer_.Start(weak_from_this());
  if (!arrival.refusal.empty()) {
    Refuse(arrival.refusal);
  } else if (arrival.spectator) {
    Watch(arrival.rest);
  } else {
    Play(arrival.seat, arrival.rest);
  }
  if (phase_ != Phase::kClosed) Read();
}

void Session::Seat(std::weak_ptr<MatchRoom> room, pong::Side side) {
  room_ = std::move(room);
  side_ = side;
  // One that nothing more is written to plays on until it leaves.
  (phase_ == Phase::kLeaving ? leaving_part_ : phase_) = Phase::kPlaying;
  deadline_.cancel();
}

void Session::Read() {
  program::ReadWhenReady<kReadBytes>(
      socket_, [self = shared_from_this()](const asio::error_code& error, std::string_view read) {
        self->OnRead(error, read);
      });
}

void Session::OnRead(const asio::error_code& error, std::string_view read) {
  if (phase_ == Phase::kClosed) return;
  if (error) {
    if (phase_ == Phase::kFlushing) return Shut();  // the player went after the last record
    return Leave("left", error == asio::error::eof ? "disconnected" : error.message());
  }
  if (Part() == Phase::kWatching) {
    TakeSpectatorRead(read);
  } else if (phase_ != Phase::kFlushing) {
    framer_.Push(read,
                 [this](std::string_view chunk, json::ChunkKind kind) { TakeRecord(chunk, kind); });
  }
  if (phase_ != Phase::kClosed) Read();
}

void Session::Play(std::optional<pong::Side> seat, std::string_view rest) {
  const Games::Joined joined = games_.Join(shared_from_this(), game_id_, user_name_, seat);
  switch (joined.kind) {
    case Games::Joined::kWaiting:
      AwaitOpponent();
      break;
    case Games::Joined::kPaired:
      break;
    case Games::Joined::kRefused:
      return Refuse(joined.refusal);
  }
  framer_.Push(rest,
               [this](std::string_view chunk, json::ChunkKind kind) { TakeRecord(chunk, kind); });
}

void Session::TakeRecord(std::string_view chunk, json::ChunkKind kind) {
  const Phase part = Part();
  if (part != Phase::kWaiting && part != Phase::kPlaying) return;
  if (kind == json::ChunkKind::kOverLimit) return Fault("record too long");
  if (kind == json::ChunkKind::kMalformed) return Fault("not a record");
  pong::StateUpdate update;
  if (support::Error error = pong::Decode(chunk, update)) return Fault("not a record");
  // Before the match starts the player cannot know its paddle; nothing applies yet.
  if (part == Phase::kWaiting) return;
  std::shared_ptr<MatchRoom> room = room_.lock();
  if (!room) return;
  const pong::Verdict verdict = room->Receive(side_, update);
  if (verdict != pong::Verdict::kApplied && verdict != pong::Verdict::kMatchOver) {
    Fault(pong::DescribeVerdict(verdict));
  }
}

void Session::Fault(std::string_view what) {
  program::LogWarn("bad record",
                   {{"peer", peer_}, {"game", game_id_}, {"user", user_name_}, {"why", what}});
  if (++faults_ >= kMaxFaults) Leave("dropped", "too many bad records");
}

void Session::Deliver(const Record& record) {
  if (phase_ == Phase::kClosed || phase_ == Phase::kFlushing || phase_ == Phase::kLeaving) return;
  if (!writer_.Fits(record->size())) return LeaveLater("not reading its records");
  queue_.Push(record);
  writer_.Wake();
}

// Called from inside the match; the session leaves it from a fresh turn of the event loop.
void Session::LeaveLater(std::string why, std::string_view event) {
  StopDelivering();
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), why = std::move(why), event] { self->Leave(event, why); });
}

void Session::CloseAfterFlush() {
  if (phase_ == Phase::kClosed || phase_ == Phase::kFlushing) return;
  phase_ = Phase::kFlushing;
  room_.reset();
  ArmDeadline(kFlushTimeout, "");
  writer_.CloseAfterWritten();
}

// The player may have sent records just before its end that the server has not read yet, as a
// concession and then the close: the read, always pending while the session is open, takes
// them and then meets the same end and leaves.
void Session::OnWriteFailed(const asio::error_code&) {
  if (phase_ == Phase::kFlushing) return Shut();
  StopDelivering();
}

void Session::OnAllWritten() {
  // Everything is sent; the player's own close (or the deadline) finishes the connection.
  asio::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void Session::StopDelivering() {
  if (phase_ == Phase::kLeaving) return;
  leaving_part_ = phase_;
  phase_ = Phase::kLeaving;
}

void Session::ArmDeadline(std::chrono::seconds timeout, std::string_view why) {
  const Phase armed_in = phase_;
  deadline_.expires_after(timeout);
  deadline_.async_wait([self = shared_from_this(), armed_in, why](const asio::error_code& error) {
    if (error || self->Part() != armed_in) return;
    if (armed_in == Phase::kFlushing) return self->Shut();
    if (armed_in == Phase::kWaiting) return self->TimeOut();
    self->Leave("dropped", why);
  });
}

void Session::Leave(std::string_view event, std::string_view why) {
  const Phase was = Part();
  if (was == Phase::kClosed) return;
  Shut();
  if (was == Phase::kFlushing) return;
  // A player who leaves is news; one sent away, a warning.
  program::Log({event == "left" ? program::LogLevel::kInfo : program::LogLevel::kWarn,
                was == Phase::kWatching ? "spectator " + std::string(event) : std::string(event),
                {{"peer", peer_}, {"game", game_id_}, {"user", user_name_}, {"why", why}}});
  if (was == Phase::kWaiting) games_.Unjoin(game_id_, this);
  std::shared_ptr<MatchRoom> room = room_.lock();
  if (room && was == Phase::kPlaying) room->Leave(side_);
  if (room && was == Phase::kWatching) room->Unwatch(this);
}

void Session::Shut() {
  phase_ = Phase::kClosed;
  deadline_.cancel();
  writer_.Stop();
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace game_server
