#pragma once

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "internal/support/channel.hpp"
#include "internal/support/doorbell.hpp"

namespace game_server {

// What other threads hand to one event loop: a channel and a doorbell that the loop watches,
// so the loop sleeps until something comes and then takes everything that came, in order.
template <class T>
class Inbox {
 public:
  // Items; far more than ever wait at once. A sender waits while it is full, so the bound
  // only guards memory against a loop that has stopped.
  static constexpr std::size_t kCapacity = 65536;

  // `take` runs on the loop of `io` for each item.
  Inbox(asio::io_context& io, std::function<void(T)> take)
      : watch_(io, bell_.fd()), take_(std::move(take)) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;
  // The doorbell keeps its descriptor; the watch only lets go of it.
  ~Inbox() { watch_.release(); }

  // Once, before the loop runs or on its thread.
  void Start() { Watch(); }

  // From any thread.
  void Send(T item) {
    channel_.Send(std::move(item));
    bell_.Ring();
  }

 private:
  void Watch() {
    watch_.async_wait(asio::posix::descriptor_base::wait_read,
                      [this](const asio::error_code& error) {
                        if (error) return;
                        bell_.Answer();
                        TakeNext();
                      });
  }

  // One item per turn of the loop, so that what taking one set off (a session that finds its
  // peer gone and leaves, say) is done before the next is taken.
  void TakeNext() {
    std::optional<T> item = channel_.TryTake();
    if (!item) return Watch();
    take_(std::move(*item));
    asio::post(watch_.get_executor(), [this] { TakeNext(); });
  }

  support::Channel<T> channel_{kCapacity};
  support::Doorbell bell_;
  asio::posix::stream_descriptor watch_;
  std::function<void(T)> take_;
};

}  // namespace game_server
