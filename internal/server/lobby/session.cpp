#include "internal/server/lobby/session.hpp"

#include <algorithm>
#include <utility>

namespace lobby_server {

Session::Session(asio::ip::tcp::socket socket, ConnId id, SessionEvents& events,
                 const PlayerList& players)
    : socket_(std::move(socket)),
      id_(id),
      events_(events),
      write_timer_(socket_.get_executor()),
      deadline_(socket_.get_executor()),
      backlog_(players) {}

void Session::Start() {
  deadline_.expires_after(kNameTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error && !self->finished_ && !self->closing_) self->events_.OnNameTimeout(self->id_);
  });
  Read();
}

void Session::Deliver(std::shared_ptr<const std::string> message, bool notice) {
  if (finished_ || closing_) return;
  if (Overflows(message->size())) {
    // Dropping reports back to the server, which may be in the middle of a broadcast.
    closing_ = true;
    asio::post(socket_.get_executor(),
               [self = shared_from_this()] { self->Finish("dropped, not reading its messages"); });
    return;
  }
  backlog_.Push(std::move(message), notice);
  if (writing_ == Writing::kIdle) ScheduleWrite();
}

bool Session::Overflows(std::size_t bytes) const {
  const auto over = [&](std::size_t max_messages, std::size_t max_bytes) {
    return backlog_.Messages() >= max_messages || backlog_.Bytes() + bytes > max_bytes;
  };
  if (!over(kMaxQueuedMessages, kMaxQueuedBytes)) return false;
  const bool stalled =
      writing_ == Writing::kInFlight && Clock::now() - last_write_ >= kStalledWrite;
  return stalled || over(kMaxSpacedMessages, kMaxSpacedBytes);
}

void Session::CloseAfterWrites() {
  if (finished_ || closing_) return;
  closing_ = true;
  deadline_.expires_after(kLingerTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->Finish("sent away");
  });
  if (writing_ == Writing::kIdle) Read();
}

void Session::Read() {
  if (reading_) return;
  reading_ = true;
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](const asio::error_code& error,
                                                      std::size_t n) { self->OnRead(error, n); });
}

void Session::OnRead(const asio::error_code& error, std::size_t n) {
  reading_ = false;
  if (finished_) return;
  if (closing_) {
    // Draining while being sent away: only the end of the client's stream matters, and only
    // once our last messages are out.
    if (!error) {
      Read();
    } else if (writing_ == Writing::kIdle) {
      Finish("sent away");
    }
    return;
  }
  if (error) {
    Finish(error == asio::error::eof ? "closed by the client" : error.message());
    return;
  }
  framer_.Push(std::string_view(read_buffer_.data(), n),
               [this](std::string_view chunk, json::ChunkKind kind) {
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

void Session::ScheduleWrite() {
  writing_ = Writing::kSpacing;
  const Clock::time_point now = Clock::now();
  Clock::time_point due = last_write_ + kMessageSpacing;
  if (backlog_.OpenListFirst() && !ListSettled(now)) due = std::max(due, now + kListQuiet);
  if (now >= due) {
    Write(now);
    return;
  }
  write_timer_.expires_at(due);
  write_timer_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error && !self->finished_) self->ScheduleWrite();
  });
}

bool Session::ListSettled(Clock::time_point now) {
  if (!list_due_since_) {
    list_due_since_ = now;
  } else if (backlog_.Absorbed() == absorbed_seen_ || now >= *list_due_since_ + kListLongest) {
    return true;
  }
  absorbed_seen_ = backlog_.Absorbed();
  return false;
}

void Session::Write(Clock::time_point now) {
  last_write_ = now;
  list_due_since_.reset();
  writing_ = Writing::kInFlight;
  // The backlog keeps the bytes alive until the write completes.
  asio::async_write(socket_, asio::buffer(backlog_.Front()),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      self->OnWritten(error);
                    });
}

void Session::OnWritten(const asio::error_code& error) {
  if (finished_) return;
  if (error) {
    Finish(error.message());
    return;
  }
  backlog_.Pop();
  writing_ = Writing::kIdle;
  if (!backlog_.Empty()) {
    ScheduleWrite();
  } else if (closing_) {
    Read();
  }
}

void Session::Finish(std::string_view why) {
  if (finished_) return;
  finished_ = true;
  closing_ = true;
  asio::error_code ignored;
  socket_.close(ignored);
  write_timer_.cancel();
  deadline_.cancel();
  backlog_.Clear();
  events_.OnClosed(id_, why);
}

}  // namespace lobby_server
