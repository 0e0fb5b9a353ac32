#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace support {

// A queue between tasks. With capacity 0 it is a rendezvous: a send returns only once a
// receiver has taken the item. With capacity n, a send waits while n items are queued.
template <class T>
class Channel {
 public:
  explicit Channel(std::size_t capacity) : capacity_(capacity) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  void Send(T item) { SendUntil(std::move(item), std::nullopt); }

  // Gives up after `timeout`: false means the item was not taken (capacity 0) or found no room,
  // and it has been dropped.
  bool SendFor(T item, std::chrono::milliseconds timeout) {
    return SendUntil(std::move(item), Clock::now() + timeout);
  }

  T Take() { return *TakeUntil(std::nullopt); }

  std::optional<T> TryTake() {
    std::unique_lock lock(mu_);
    return PopAndNotify(lock);
  }

  std::optional<T> TakeFor(std::chrono::milliseconds timeout) {
    return TakeUntil(Clock::now() + timeout);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Slot {
    std::uint64_t ticket;
    T item;
  };

  bool SendUntil(T item, std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mu_);
    if (capacity_ > 0) {
      auto has_room = [&] { return items_.size() < capacity_; };
      if (!WaitLocked(lock, space_, deadline, has_room)) return false;
      items_.push_back(Slot{next_ticket_++, std::move(item)});
      lock.unlock();
      items_cv_.notify_one();
      return true;
    }
    const std::uint64_t ticket = next_ticket_++;
    items_.push_back(Slot{ticket, std::move(item)});
    // Woken outside the lock, so the receiver does not wake only to block on the mutex.
    lock.unlock();
    items_cv_.notify_one();
    lock.lock();
    auto taken = [&] { return taken_through_ >= ticket; };
    if (WaitLocked(lock, space_, deadline, taken)) return true;
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->ticket == ticket) {
        items_.erase(it);
        return false;
      }
    }
    return true;  // taken in the very moment the wait gave up
  }

  std::optional<T> TakeUntil(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mu_);
    if (!WaitLocked(lock, items_cv_, deadline, [&] { return !items_.empty(); })) {
      return std::nullopt;
    }
    return PopAndNotify(lock);
  }

  std::optional<T> PopAndNotify(std::unique_lock<std::mutex>& lock) {
    if (items_.empty()) return std::nullopt;
    Slot slot = std::move(items_.front());
    items_.pop_front();
    taken_through_ = slot.ticket;
    lock.unlock();
    space_.notify_all();
    return std::move(slot.item);
  }

  template <class Pred>
  static bool WaitLocked(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         std::optional<Clock::time_point> deadline, Pred pred) {
    if (!deadline) {
      cv.wait(lock, pred);
      return true;
    }
    return cv.wait_until(lock, *deadline, pred);
  }

  const std::size_t capacity_;
  std::mutex mu_;
  std::condition_variable items_cv_;
  std::condition_variable space_;
  std::deque<Slot> items_;
  std::uint64_t next_ticket_ = 1;
  std::uint64_t taken_through_ = 0;
};

}  // namespace support
