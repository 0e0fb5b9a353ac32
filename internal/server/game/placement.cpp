/*
 * Keeps a count of games per shard in step with the ids placed: Place raises it for a new id,
 * Vacate lowers it when the last unreported connection is accounted for.
 */
#include "internal/server/game/placement.hpp"

#include <algorithm>
#include <cassert>

namespace game_server {

std::size_t Placements::Place(const std::string& game_id) {
  auto [at, fresh] = placed_.try_emplace(game_id, Placed{0, 0});
  if (fresh) {
    // min_element takes the first of equals: loads 1, 0, 0 give shard 1.
    at->second.shard =
        static_cast<std::size_t>(std::min_element(games_.begin(), games_.end()) - games_.begin());
    ++games_[at->second.shard];
  }
  ++at->second.unreported;
  return at->second.shard;
}

void Placements::Vacate(const std::string& game_id, std::uint64_t arrivals) {
  const auto at = placed_.find(game_id);
  assert(at != placed_.end() && arrivals <= at->second.unreported);
  Placed& placed = at->second;
  placed.unreported -= arrivals;
  if (placed.unreported > 0) return;
  --games_[placed.shard];
  placed_.erase(at);
}

}  // namespace game_server
