#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace game_server {

// Which shard holds each game id. A game id seen for the first time goes to the shard that
// holds the fewest games, and every later connection of that id follows it there, so the two
// players of a game and its spectators meet on one thread. The shard reports a game vacated
// once it holds nothing of it, with the number of connections it took since its last report;
// the id is forgotten only when that accounts for every connection sent, since others may
// still be on their way.
class Placements {
 public:
  explicit Placements(std::size_t shards) : games_(shards, 0) {}

  // The shard for one more connection of `game_id`.
  std::size_t Place(const std::string& game_id);
  // The shard holding `game_id` has taken `arrivals` connections since its last report, and
  // holds nothing of the game.
  void Vacate(const std::string& game_id, std::uint64_t arrivals);

  // Whether a connection of `game_id` is on its shard or on its way there.
  bool Holds(const std::string& game_id) const { return placed_.contains(game_id); }
  // Games on each shard.
  const std::vector<std::size_t>& Load() const { return games_; }

 private:
  struct Placed {
    std::size_t shard;
    std::uint64_t unreported;  // connections sent that the shard has not yet reported
  };

  std::unordered_map<std::string, Placed> placed_;
  std::vector<std::size_t> games_;
};

}  // namespace game_server
