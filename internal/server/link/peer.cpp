/*
 * Runs one connection as chains of asynchronous reads and writes whose handlers hold shared
 * ownership, so the object must already belong to a shared_ptr when Start is called. Bytes read
 * pass through the frame reader to Take, which decodes them and calls the owner's events. Send
 * encodes into pending_, and Write swaps that out for one write at a time. Failures meet in End,
 * and ended_ stops handlers that complete afterwards.
 */
#include "internal/server/link/peer.hpp"

#include <asio/post.hpp>
#include <asio/write.hpp>
#include <utility>

#include "internal/server/link/wire.hpp"

namespace server_link {

Peer::Peer(Socket socket, Events events)
    : socket_(std::move(socket)),
      hello_deadline_(socket_.get_executor()),
      events_(std::move(events)) {}

void Peer::Start() {
  hello_deadline_.expires_after(kHelloTimeout);
  hello_deadline_.async_wait([self = shared_from_this()](const asio::error_code& error) {
    // A timer that has already expired can no longer be cancelled, so its handler may still come
    // without an error after the hello; ready_ tells the two apart.
    if (!error && !self->ready_) self->End("no hello in time");
  });
  Send(Hello{});
  Read();
}

void Peer::Send(const Message& message) {
  if (ended_) return;
  const std::string frame = EncodeFrame(message);
  // Only pending_ is counted: up to another 16 MiB may sit in in_flight_ at the same time.
  if (pending_.size() + frame.size() > kMaxQueuedBytes) {
    return End("the other server does not read the link");
  }
  pending_ += frame;
  if (!writing_) Write();
}

void Peer::Close() {
  ended_ = true;
  hello_deadline_.cancel();
  asio::error_code ignored;
  socket_.close(ignored);
}

void Peer::Read() {
  socket_.async_read_some(asio::buffer(buffer_),
                          [self = shared_from_this()](const asio::error_code& error,
                                                      std::size_t n) { self->OnRead(error, n); });
}

void Peer::OnRead(const asio::error_code& error, std::size_t n) {
  if (ended_) return;
  if (error)
    return End(error == asio::error::eof ? "the other server closed the link" : error.message());
  const FrameReader::Fault fault = reader_.Push(std::string_view(buffer_.data(), n),
                                                [this](std::string_view frame) { Take(frame); });
  if (fault == FrameReader::Fault::kEmptyFrame) return End("an empty frame");
  if (fault == FrameReader::Fault::kOversized) return End("a frame longer than the bound");
  if (!ended_) Read();
}

void Peer::Take(std::string_view frame) {
  // One read can hold several frames, so an earlier one, or the owner closing from a callback, may
  // have ended the link already.
  if (ended_) return;
  support::Result<Message> message = DecodeMessage(frame);
  if (message.error) return End(message.error.Text());
  if (!ready_) {
    const Hello* hello = std::get_if<Hello>(&message.value);
    if (!hello) return End("the first frame is no hello");
    if (hello->version != kVersion) {
      return End("the other server speaks version " + std::to_string(hello->version) +
                 ", this one " + std::to_string(kVersion));
    }
    ready_ = true;
    hello_deadline_.cancel();
    if (events_.on_ready) events_.on_ready();
    return;
  }
  if (std::holds_alternative<Hello>(message.value)) return End("a second hello");
  if (events_.on_message) events_.on_message(std::move(message.value));
}

void Peer::Write() {
  writing_ = true;
  // The write refers to these bytes without copying them, so in_flight_ must stay untouched until
  // the handler runs; Send appends to pending_ instead.
  in_flight_ = std::exchange(pending_, {});
  asio::async_write(socket_, asio::buffer(in_flight_),
                    [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                      self->writing_ = false;
                      if (self->ended_) return;
                      if (error) return self->End(error.message());
                      if (!self->pending_.empty()) self->Write();
                    });
}

void Peer::End(std::string why) {
  if (ended_) return;
  Close();
  asio::post(socket_.get_executor(), [self = shared_from_this(), why = std::move(why)] {
    if (self->events_.on_ended) self->events_.on_ended(why);
  });
}

}  // namespace server_link
