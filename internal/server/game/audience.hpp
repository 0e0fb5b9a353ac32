#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "internal/server/game/participant.hpp"
#include "internal/server/game/records.hpp"

namespace game_server {

// The spectators of one match, at most `capacity` of them. Each gets the records the players
// get; a spectator that cannot keep up is dropped by its own connection, as a player is, so it
// never holds up the match.
class Audience {
 public:
  explicit Audience(std::size_t capacity) : capacity_(capacity) {}

  // False, and `spectator` is not taken, when the audience is full.
  bool Add(std::shared_ptr<Participant> spectator);
  void Remove(const Participant* spectator);
  std::size_t Size() const { return spectators_.size(); }

  void Deliver(const Record& record) const;

  // Delivers `last` when there is one, then ends every spectator's connection after what is
  // queued; the audience is empty after.
  void SendOff(const Record& last);

 private:
  const std::size_t capacity_;
  std::vector<std::shared_ptr<Participant>> spectators_;
};

}  // namespace game_server
