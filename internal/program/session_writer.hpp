#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>

namespace program {

// What waits for a SessionWriter: messages in order, each written whole before the next.
class Outgoing {
 public:
  using Clock = std::chrono::steady_clock;

  virtual bool Empty() const = 0;
  // The next message; it stays in place, its bytes alive, until Pop.
  virtual const std::string& Front() = 0;
  virtual void Pop() = 0;
  virtual void Clear() = 0;
  // What waits, as the writer's bounds count it.
  virtual std::size_t Messages() const = 0;
  virtual std::size_t Bytes() const = 0;
  // The earliest the front message may be written, asked at `now` before each write: a queue
  // may hold one back while newer news could still change it.
  virtual Clock::time_point ReadyAt(Clock::time_point now) { return now; }

 protected:
  ~Outgoing() = default;
};

// Messages shared with other connections, waiting as they came.
class MessageQueue final : public Outgoing {
 public:
  void Push(std::shared_ptr<const std::string> message);

  bool Empty() const override { return messages_.empty(); }
  const std::string& Front() override { return *messages_.front(); }
  void Pop() override;
  void Clear() override;
  std::size_t Messages() const override { return messages_.size(); }
  std::size_t Bytes() const override { return bytes_; }

 private:
  std::deque<std::shared_ptr<const std::string>> messages_;
  std::size_t bytes_ = 0;
};

// One connection's writing, on its event loop: what waits in an Outgoing leaves in order, as
// fast as the socket has room for it (or spaced), with one write going on at a time and the
// loop never blocked. The queue is bounded: a peer that lets more pile up than the bounds allow
// is not reading, and its owner drops it rather than hold up the others or the memory.
//
// A write that fails stops the writing for good and drops what waits; the reading is the
// owner's and goes on, so what the peer sent before its end is still taken.
class SessionWriter {
 public:
  using Clock = Outgoing::Clock;

  struct Limit {
    std::size_t messages;
    std::size_t bytes;
  };
  struct Options {
    // What may wait while the peer takes its writes...
    Limit waiting;
    // ...and, while the write going on is younger than `stalled`, at the most: a burst the
    // peer reads never costs it its place.
    Limit at_most;
    std::chrono::milliseconds stalled{0};
    // Between the starts of two writes, so that each message arrives in a read of its own.
    std::chrono::milliseconds spacing{0};
  };

  class Owner {
   public:
    virtual void OnWriteFailed(const asio::error_code& error) = 0;
    // After CloseAfterWritten, once nothing waits.
    virtual void OnAllWritten() = 0;

   protected:
    ~Owner() = default;
  };

  // `socket`, `queue` and `owner` outlive the writer.
  SessionWriter(asio::ip::tcp::socket& socket, Outgoing& queue, Owner& owner, Options options);

  // Before the first write: `life` keeps the owner, and what it holds, alive while a write or
  // a wait of the writer is pending.
  void Start(std::weak_ptr<void> life);
  // Whether one more message of `bytes` may wait.
  bool Fits(std::size_t bytes) const;
  // Something was queued: writing starts unless it is going on.
  void Wake();
  // Nothing more will be queued: the owner hears OnAllWritten once what waits is written, at
  // once when nothing does.
  void CloseAfterWritten();
  // Stops for good, what waits dropped; the owner closes the socket.
  void Stop();
  // Neither writing nor waiting to write.
  bool Idle() const { return state_ == State::kIdle; }

 private:
  enum class State { kIdle, kSpacing, kInFlight };

  // Writes what waits, each message when its time has come.
  void Next();
  // Writes what the socket has room for of the front message; true once it is all written.
  bool Send();
  void AwaitRoom();
  void AwaitTime(Clock::time_point due);
  void Fail(const asio::error_code& error);

  asio::ip::tcp::socket& socket_;
  Outgoing& queue_;
  Owner& owner_;
  const Options options_;
  asio::steady_timer timer_;
  std::weak_ptr<void> life_;
  State state_ = State::kIdle;
  const std::string* front_ = nullptr;  // the message being written
  std::size_t sent_ = 0;                // of its bytes
  Clock::time_point last_start_{};      // of the latest write
  bool closing_ = false;
  bool stopped_ = false;  // by a failed write or the owner
};

}  // namespace program
