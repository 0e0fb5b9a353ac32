/*
 * Drains a queue of messages into a non-blocking socket, one at a time. Wake enters Next, which
 * waits for a message's due time or hands it to Send; Send writes what fits and, when the socket
 * is full, AwaitRoom resumes it later. A message is popped only once its last byte is written, so
 * until then it counts towards the bounds that Fits checks. Stop and Fail end all of this for
 * good.
 */
#include "internal/program/session_writer.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace program {

void MessageQueue::Push(std::shared_ptr<const std::string> message) {
  bytes_ += message->size();
  messages_.push_back(std::move(message));
}

void MessageQueue::Pop() {
  bytes_ -= messages_.front()->size();
  messages_.pop_front();
}

void MessageQueue::Clear() {
  messages_.clear();
  bytes_ = 0;
}

SessionWriter::SessionWriter(asio::ip::tcp::socket& socket, Outgoing& queue, Owner& owner,
                             Options options)
    : socket_(socket),
      queue_(queue),
      owner_(owner),
      options_(options),
      timer_(socket.get_executor()) {}

void SessionWriter::Start(std::weak_ptr<void> life) {
  life_ = std::move(life);
  asio::error_code ignored;
  socket_.non_blocking(true, ignored);  // a write takes what the system has room for, at once
}

bool SessionWriter::Fits(std::size_t bytes) const {
  const auto over = [&](Limit limit) {
    // The middle test keeps the unsigned subtraction from wrapping. With a limit of 100 bytes and
    // 90 waiting, 10 more fit and 11 do not.
    return queue_.Messages() >= limit.messages || queue_.Bytes() > limit.bytes ||
           bytes > limit.bytes - queue_.Bytes();
  };
  if (!over(options_.waiting)) return true;
  const bool stalled = state_ == State::kInFlight && Clock::now() - last_start_ >= options_.stalled;
  return !stalled && !over(options_.at_most);
}

void SessionWriter::Wake() {
  // In the other states a pending handler gets back to Next, which finds the new message itself.
  if (state_ == State::kIdle && !stopped_) Next();
}

void SessionWriter::CloseAfterWritten() {
  closing_ = true;
  if (state_ == State::kIdle && queue_.Empty()) owner_.OnAllWritten();
}

void SessionWriter::Stop() {
  stopped_ = true;
  state_ = State::kIdle;
  front_ = nullptr;
  timer_.cancel();
  queue_.Clear();
}

void SessionWriter::Next() {
  while (!queue_.Empty()) {
    const Clock::time_point now = Clock::now();
    // Asked anew after each wait, since the queue's answer may have changed meanwhile.
    const Clock::time_point due = std::max(last_start_ + options_.spacing, queue_.ReadyAt(now));
    if (now < due) return AwaitTime(due);
    state_ = State::kInFlight;
    last_start_ = now;
    front_ = &queue_.Front();
    sent_ = 0;
    if (!Send()) return;
  }
  state_ = State::kIdle;
  if (closing_) owner_.OnAllWritten();
}

bool SessionWriter::Send() {
  asio::error_code error;
  sent_ += socket_.write_some(asio::buffer(front_->data() + sent_, front_->size() - sent_), error);
  // A full socket is no failure: nothing was taken and sent_ stands. If 4 of 10 bytes went out,
  // the next call starts at byte 4 with 6 left.
  if (error && error != asio::error::would_block) {
    Fail(error);
    return false;
  }
  if (sent_ < front_->size()) {
    AwaitRoom();
    return false;
  }
  front_ = nullptr;
  queue_.Pop();
  return true;
}

void SessionWriter::AwaitRoom() {
  std::shared_ptr<void> life = life_.lock();
  assert(life && "Start comes before the first write");
  socket_.async_wait(asio::ip::tcp::socket::wait_write,
                     [this, life = std::move(life)](const asio::error_code& error) {
                       // Stop cancels the timer but not this wait, so the handler can still run
                       // after front_ was cleared.
                       if (stopped_) return;
                       if (error) return Fail(error);
                       if (Send()) Next();
                     });
}

void SessionWriter::AwaitTime(Clock::time_point due) {
  state_ = State::kSpacing;
  std::shared_ptr<void> life = life_.lock();
  assert(life && "Start comes before the first write");
  timer_.expires_at(due);
  timer_.async_wait([this, life = std::move(life)](const asio::error_code& error) {
    if (!error && !stopped_) Next();
  });
}

void SessionWriter::Fail(const asio::error_code& error) {
  Stop();
  owner_.OnWriteFailed(error);
}

}  // namespace program
