/*
 * Shares ownership of a match's spectators, up to a fixed capacity, and passes records to them in
 * the order they joined.
 */
#include "internal/server/game/audience.hpp"

#include <algorithm>
#include <utility>

namespace game_server {

bool Audience::Add(std::shared_ptr<Participant> spectator) {
  if (spectators_.size() >= capacity_) return false;
  spectators_.push_back(std::move(spectator));
  return true;
}

void Audience::Remove(const Participant* spectator) {
  std::erase_if(spectators_, [spectator](const auto& s) { return s.get() == spectator; });
}

void Audience::Deliver(const Record& record) const {
  for (const std::shared_ptr<Participant>& spectator : spectators_) spectator->Deliver(record);
}

void Audience::SendOff(const Record& last) {
  // The list is emptied before anyone is told, so a Remove made during the loop finds nothing and
  // cannot disturb the iteration.
  for (const std::shared_ptr<Participant>& spectator : std::exchange(spectators_, {})) {
    if (last) spectator->Deliver(last);
    spectator->CloseAfterFlush();
  }
}

}  // namespace game_server
