#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How a match ended, as the game server tells the lobby and the records keep it: the types
// both the store and the servers speak, below either.
namespace match {

enum class Ending {
  kPoints,      // a player reached the points that win
  kConcession,  // a player gave up
  kDisconnect,  // a player's connection ended
  kTimeout,     // a player came and the other did not within the pairing timeout; nobody won
  kAborted,     // the server could not go on with the match; nobody won
};

// "points", "concession", "disconnect", "timeout" or "aborted".
constexpr std::string_view EndingName(Ending ending) {
  switch (ending) {
    case Ending::kPoints:
      return "points";
    case Ending::kConcession:
      return "concession";
    case Ending::kDisconnect:
      return "disconnect";
    case Ending::kTimeout:
      return "timeout";
    case Ending::kAborted:
      return "aborted";
  }
  return "unknown";
}

// The ending named so by EndingName, if any.
constexpr std::optional<Ending> EndingFromName(std::string_view name) {
  for (const Ending ending : {Ending::kPoints, Ending::kConcession, Ending::kDisconnect,
                              Ending::kTimeout, Ending::kAborted}) {
    if (EndingName(ending) == name) return ending;
  }
  return std::nullopt;
}

// A player's rating before and after a rated match.
struct RatingMove {
  std::int64_t before = 0;
  std::int64_t after = 0;

  friend bool operator==(const RatingMove&, const RatingMove&) = default;
};

// How one match ended. Index 0 of `names`, `score` and `ratings` is Player1, 1 is Player2.
struct MatchResult {
  std::string game_id;
  std::array<std::string, 2> names;
  std::array<std::int64_t, 2> score{};
  std::optional<std::size_t> winner;  // 0 or 1; none after a timeout or when aborted
  Ending ending = Ending::kPoints;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  std::uint64_t ticks = 0;
  // Both set when the match, between two owned names, moved their ratings as it was recorded.
  std::array<std::optional<RatingMove>, 2> ratings;

  friend bool operator==(const MatchResult&, const MatchResult&) = default;
};

}  // namespace match
