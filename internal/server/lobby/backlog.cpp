/*
 * Queues messages for one reader and replaces a long run of notices with a single player list.
 * That list stays open, with its content not yet chosen, until Front reaches it or an ordinary
 * message is pushed behind it. The caller writes what Front returns and then calls Pop, with
 * ReadyAt telling when to write.
 */
#include "internal/server/lobby/backlog.hpp"

#include <algorithm>
#include <cassert>
#include <utility>

namespace lobby_server {
void Backlog::Push(std::shared_ptr<const std::string> message, bool notice) {
  if (!entries_) entries_.emplace();
  if (!notice) {
    // The list is fixed as it stands now, so it shows nothing that happened after this message.
    if (open_list_last_) entries_->back().list = players_.Current();
    open_list_last_ = false;
    bytes_ += message->size();
    entries_->push_back({std::move(message), nullptr});
    last_notices_ = 0;
    return;
  }
  if (open_list_last_) {  // it will show this change
    ++absorbed_;
    return;
  }
  bytes_ += message->size();
  entries_->push_back({std::move(message), nullptr});
  ++last_notices_;
  // If the larger bound is 10, the 12th notice in a row crosses it: eleven are dropped, the first
  // stays and an open list follows.
  if (last_notices_ - 1 <= std::max(players_.MessageCount(), kNoticesBeforeList)) return;
  for (; last_notices_ > 1; --last_notices_) {
    bytes_ -= entries_->back().message->size();
    entries_->pop_back();
  }
  entries_->push_back({nullptr, nullptr});
  last_notices_ = 0;
  open_list_last_ = true;
}

const std::string& Backlog::Front() {
  Entry& front = entries_->front();
  if (front.message) return *front.message;
  if (!front.list) {
    // An open list is always the last entry, so nothing is open behind it now.
    front.list = players_.Current();
    open_list_last_ = false;
  }
  return *(*front.list)[front.written];
}

void Backlog::Pop() {
  list_due_since_.reset();  // the wait was for the message just written
  Entry& front = entries_->front();
  if (!front.message) {
    assert(front.list && "Front settles the list before its first message is written");
    if (++front.written < front.list->size()) return;
  } else {
    bytes_ -= front.message->size();
  }
  entries_->pop_front();
  // The popped entry may have been one of the counted notices.
  last_notices_ = std::min(last_notices_, entries_->size());
}

void Backlog::Clear() {
  entries_.reset();
  bytes_ = 0;
  last_notices_ = 0;
  open_list_last_ = false;
  list_due_since_.reset();
}

Backlog::Clock::time_point Backlog::ReadyAt(Clock::time_point now) {
  if (!OpenListFirst()) return now;
  if (!list_due_since_) {
    // The first call starts the wait. Later calls end it if no notice was absorbed since the
    // previous call, or once kListLongest has passed.
    list_due_since_ = now;
  } else if (absorbed_ == absorbed_seen_ || now >= *list_due_since_ + kListLongest) {
    return now;
  }
  absorbed_seen_ = absorbed_;
  return now + kListQuiet;
}

}  // namespace lobby_server
