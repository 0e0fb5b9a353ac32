/*
 * Runs one client's connection from Start until Finish reports it closed. Each OnRead passes its
 * bytes through the framer to the server and then asks for the next read, while Deliver fills the
 * backlog that the writer drains. Two flags steer the end: closing_ stops messages in both
 * directions, finished_ says the socket is closed. Pending reads, timer waits and posted calls
 * hold a shared_ptr to the session, so it outlives them.
 */
#include "internal/server/lobby/session.hpp"

#include <utility>

namespace lobby_server {

Session::Session(asio::ip::tcp::socket socket, ConnId id, SessionEvents& events,
                 const PlayerList& players)
    : socket_(std::move(socket)),
      id_(id),
      events_(events),
      deadline_(socket_.get_executor()),
      backlog_(players) {}

void Session::Start() {
  // The session must already be owned by a shared_ptr here; in the constructor weak_from_this()
  // would still be empty.
  writer_.Start(weak_from_this());
  deadline_.expires_after(kNameTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // No message cancels this wait, so a session still open after kNameTimeout is reported whether
    // or not it sent a name. The flags catch a handler that was already queued when the timer was
    // set anew or cancelled.
    if (!error && !self->finished_ && !self->closing_) self->events_.OnNameTimeout(self->id_);
  });
  Read();
}

void Session::Deliver(std::shared_ptr<const std::string> message, bool notice) {
  if (finished_ || closing_) return;
  if (!writer_.Fits(message->size())) {
    // Dropping reports back to the server, which may be in the middle of a broadcast.
    closing_ = true;
    asio::post(socket_.get_executor(),
               [self = shared_from_this()] { self->Finish("dropped, not reading its messages"); });
    return;
  }
  backlog_.Push(std::move(message), notice);
  writer_.Wake();
}

void Session::CloseAfterWrites() {
  if (finished_ || closing_) return;
  closing_ = true;
  deadline_.expires_after(kLingerTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->Finish("sent away");
  });
  writer_.CloseAfterWritten();
}

void Session::Read() {
  // OnAllWritten may ask for a read while one is still pending; two at once would split the stream
  // between them.
  if (reading_) return;
  reading_ = true;
  program::ReadWhenReady<kMaxIncomingBytes>(
      socket_, [self = shared_from_this()](const asio::error_code& error, std::string_view read) {
        self->OnRead(error, read);
      });
}

void Session::OnRead(const asio::error_code& error, std::string_view read) {
  reading_ = false;
  if (finished_) return;
  if (closing_) {
    // Draining while being sent away: only the end of the client's stream matters, and only
    // once our last messages are out.
    if (!error) {
      Read();
    } else if (writer_.Idle()) {
      // If messages were still unwritten, no read stays pending; OnAllWritten starts the one that
      // brings the session here.
      Finish("sent away");
    }
    return;
  }
  if (error) {
    Finish(error == asio::error::eof ? "closed by the client" : error.message());
    return;
  }
  framer_.Push(read, [this](std::string_view chunk, json::ChunkKind kind) {
    // One read can hold several messages, and handling the first may close the session; the rest
    // are then dropped.
    if (closing_ || finished_) return;
    switch (kind) {
      case json::ChunkKind::kMessage:
        events_.OnMessage(id_, chunk);
        break;
      case json::ChunkKind::kOverLimit:
        events_.OnFramingFault(id_, FramingFault::kOverLimit);
        break;
      case json::ChunkKind::kMalformed:
        events_.OnFramingFault(id_, FramingFault::kNotJson);
        break;
    }
  });
  if (!finished_ && !closing_) Read();
}

void Session::OnWriteFailed(const asio::error_code& error) {
  // A write may fail inside Deliver, which never calls back into the server.
  asio::post(socket_.get_executor(),
             [self = shared_from_this(), why = error.message()] { self->Finish(why); });
}

void Session::OnAllWritten() {
  Read();
}

void Session::Finish(std::string_view why) {
  if (finished_) return;
  // Set before anything is torn down, so that a later or nested call returns early and OnClosed is
  // not repeated.
  finished_ = true;
  closing_ = true;
  asio::error_code ignored;
  writer_.Stop();
  socket_.close(ignored);
  deadline_.cancel();
  events_.OnClosed(id_, why);
}

}  // namespace lobby_server
