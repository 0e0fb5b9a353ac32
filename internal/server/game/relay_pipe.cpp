/*
 * Reads from and writes to one socket of a relay, with completion handlers that each hold a shared
 * pointer to the pipe, so it has to be owned by one before Start. Reading re-arms itself after
 * each read, and writing after each record until the queue is empty. End closes and tells why;
 * Close closes without telling.
 */
#include "internal/server/game/relay_pipe.hpp"

#include <sys/socket.h>

#include <asio/write.hpp>
#include <utility>

namespace game_server {
namespace {

asio::generic::stream_protocol ProtocolOf(int family) {
  return {family, family == AF_UNIX ? 0 : static_cast<int>(IPPROTO_TCP)};
}

}  // namespace

RelayPipe::RelayPipe(asio::io_context& io, support::UniqueFd fd, int family, Events events)
    : socket_(io), deadline_(io), events_(std::move(events)) {
  asio::error_code error;
  socket_.assign(ProtocolOf(family), fd.get(), error);
  if (!error) fd.release();  // the socket owns it now; else it closes with `fd`
}

void RelayPipe::Start() {
  if (!socket_.is_open()) return End("no socket");
  Read();
}

void RelayPipe::Read() {
  socket_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](
                                                     const asio::error_code& error, std::size_t n) {
    if (self->closed_) return;
    if (error) {
      if (self->flushing_) return self->Close();  // the peer closed after the last record
      return self->End(error == asio::error::eof ? "disconnected" : error.message());
    }
    // While flushing, input is read and dropped just to notice the peer's close.
    if (!self->flushing_ && self->events_.read) {
      self->events_.read(std::string_view(self->buffer_.data(), n));
    }
    // The `read` callback may have closed the pipe.
    if (!self->closed_) self->Read();
  });
}

void RelayPipe::Send(const Record& record) {
  if (closed_ || flushing_) return;
  // The record being written counts too, as it leaves the queue only when its write is done.
  if (queue_.size() >= kMaxQueued) return End("not reading its records");
  queue_.push_back(record);
  if (!writing_) Write();
}

void RelayPipe::Write() {
  if (queue_.empty()) {
    writing_ = false;
    if (flushing_) FinishFlush();
    return;
  }
  writing_ = true;
  // Also held by the handler, so the bytes stay alive until the write ends.
  const Record record = queue_.front();
  asio::async_write(
      socket_, asio::buffer(*record),
      [self = shared_from_this(), record](const asio::error_code& error, std::size_t) {
        if (self->closed_) return;
        if (error) {
          if (self->flushing_) return self->Close();
          return self->End(error.message());
        }
        self->queue_.pop_front();
        self->Write();
      });
}

void RelayPipe::CloseAfterFlush() {
  if (closed_ || flushing_) return;
  flushing_ = true;
  deadline_.expires_after(kFlushTimeout);
  deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (!error) self->Close();
  });
  // With a write in flight, Write does this once the queue is empty.
  if (!writing_) FinishFlush();
}

void RelayPipe::FinishFlush() {
  // Everything is sent: the peer's own close, or the deadline, ends the connection.
  asio::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_send, ignored);
}

void RelayPipe::End(std::string_view why) {
  if (closed_) return;
  // Closed first, so a callback that calls back into the pipe finds it ended.
  Close();
  if (events_.ended) events_.ended(why);
}

void RelayPipe::Close() {
  if (closed_) return;
  closed_ = true;
  deadline_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

}  // namespace game_server
