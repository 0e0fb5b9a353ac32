#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "internal/program/session_writer.hpp"
#include "internal/server/lobby/player_list.hpp"

namespace lobby_server {

// Notices at the back of a backlog that are kept as they are, however short the list: a person
// in a small lobby reads who came and went, and a client that far behind is not.
inline constexpr std::size_t kNoticesBeforeList = 32;
// How long a player list that stands for notices a client missed waits for the room to settle
// before it is written: until no notice has come for kListQuiet, at most kListLongest. So a
// crowd joining at once is told in one list, not in many that are each moot at once.
inline constexpr std::chrono::milliseconds kListQuiet{100};
inline constexpr std::chrono::seconds kListLongest{2};

// One client's messages waiting to be written, in order, with the notices (Connect and
// Disconnect messages that say no more than who is present) that a newer player list makes
// moot replaced by that list.
//
// Notices that pile up behind the last other message, more of them than the list has
// messages (and more than kNoticesBeforeList), give way to the list, but for the first of
// them: it keeps two lists from meeting on the wire, where they would read as one. While the
// list is last in the backlog, further notices are already in it. It lists the room as it is
// when its first message is written, or when another message is queued behind it, whichever
// comes first; so at every chat, and at the end, the client knows who is present exactly as
// it would had it read every notice. Nothing but notices is ever left out.
class Backlog final : public program::Outgoing {
 public:
  // `players` outlives the backlog.
  explicit Backlog(const PlayerList& players) : players_(players) {}

  void Push(std::shared_ptr<const std::string> message, bool notice);
  bool Empty() const override { return Messages() == 0; }
  // The next message to write; the backlog is not empty. It stays in place until Pop.
  const std::string& Front() override;
  void Pop() override;
  void Clear() override;

  // What the backlog holds, a list counted as one message and none of its bytes: it is the
  // room's, shared by every client.
  std::size_t Messages() const override { return entries_ ? entries_->size() : 0; }
  std::size_t Bytes() const override { return bytes_; }
  // An open list first waits for the room to settle (kListQuiet, kListLongest).
  Clock::time_point ReadyAt(Clock::time_point now) override;

  // Whether the next message to write is of a list still to show the room as it will be, and
  // how many notices such lists have taken in so far: a writer may hold the list back while
  // they still come.
  bool OpenListFirst() const { return open_list_last_ && Messages() == 1; }
  std::size_t Absorbed() const { return absorbed_; }

 private:
  struct Entry {
    std::shared_ptr<const std::string> message;  // null for the player list
    // The list, null while it is still to show the room as it will be.
    std::shared_ptr<const PlayerList::Messages> list;
    std::size_t written = 0;  // of the list's messages
  };

  const PlayerList& players_;
  // Made at the first message: a deque takes half a kilobyte at once, which a connection that
  // is never sent anything (a newcomer that has not given its name) should not hold.
  std::optional<std::deque<Entry>> entries_;
  std::size_t bytes_ = 0;
  std::size_t last_notices_ = 0;  // the notices at the back, after every other message
  // Whether the last entry is a list still to show the room as it will be; kept here, beside
  // the session, since every notice to every client asks.
  bool open_list_last_ = false;
  std::size_t absorbed_ = 0;
  std::optional<Clock::time_point> list_due_since_;  // when the open list came first
  std::size_t absorbed_seen_ = 0;                    // by the open list at the last look
};

}  // namespace lobby_server
