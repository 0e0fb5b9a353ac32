#pragma once

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

#include "internal/program/waker.hpp"
#include "internal/support/channel.hpp"

namespace game_server {

// What other threads hand to one event loop: a channel and a waker, so the loop sleeps until
// something comes and then takes everything that came, in order.
template <class T>
class Inbox {
 public:
  // Items; far more than ever wait at once. A sender waits while it is full, so the bound
  // only guards memory against a loop that has stopped.
  static constexpr std::size_t kCapacity = 65536;

  // `take` runs on the loop of `io` for each item.
  Inbox(asio::io_context& io, std::function<void(T)> take)
      : io_(io), waker_(io, [this] { OnWake(); }), take_(std::move(take)) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // From any thread.
  void Send(T item) {
    channel_.Send(std::move(item));
    waker_.Wake();
  }

  // On the loop's thread once the loop has stopped: takes at once what is still waiting.
  void TakeWhatCame() {
    while (std::optional<T> item = channel_.TryTake()) take_(std::move(*item));
  }

 private:
  // A posted TakeNext takes whatever came meanwhile; only an idle inbox starts one.
  void OnWake() {
    if (!taking_) TakeNext();
  }

  // One item per turn of the loop, so that what taking one set off (a session that finds its
  // peer gone and leaves, say) is done before the next is taken.
  void TakeNext() {
    std::optional<T> item = channel_.TryTake();
    taking_ = item.has_value();
    if (!item) return;
    take_(std::move(*item));
    asio::post(io_, [this] { TakeNext(); });
  }

  asio::io_context& io_;
  support::Channel<T> channel_{kCapacity};
  program::Waker waker_;
  std::function<void(T)> take_;
  bool taking_ = false;  // a TakeNext is posted: a wake need not start another
};

}  // namespace game_server
