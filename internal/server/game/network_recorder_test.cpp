/*
 * Checks how a finished match becomes a network result, with no recorder, database or stream
 * involved. One fixed match between a local and a relayed player is converted three times,
 * changing its winner, ending or seats, and the outcome is compared field by field or in the
 * fields the change affects.
 */
#include "internal/server/game/network_recorder.hpp"

#include <gtest/gtest.h>

namespace game_server {
namespace {

// `winner` is a seat index, 0 or 1. The score stays 5 to 2 whichever seat wins, and the times lie
// 60 s apart, from 1000 to 61000 ms.
match::MatchResult Ended(std::size_t winner, match::Ending ending) {
  match::MatchResult result;
  result.game_id = "g1";
  result.names = {"ann", "bob@tilde"};
  result.score = {5, 2};
  result.winner = winner;
  result.ending = ending;
  result.started = std::chrono::system_clock::time_point(std::chrono::milliseconds(1000));
  result.ended = std::chrono::system_clock::time_point(std::chrono::milliseconds(61000));
  result.ticks = 1800;
  return result;
}

TEST(NetworkResultOf, NamesThePlayersByNetworkNameAndRatesAsTheHostWould) {
  const std::array<server_link::Seat, 2> owned = {server_link::Seat{"ann", 1000, false},
                                                  server_link::Seat{"bob@tilde", 1001, false}};
  const store::NetworkResult out =
      NetworkResultOf(Ended(0, match::Ending::kPoints), owned, "alpha", "alpha-x");
  EXPECT_EQ(out, (store::NetworkResult{.id = "alpha-x",
                                       .host = "alpha",
                                       .game_id = "g1",
                                       .player1 = {"ann@alpha", 5},
                                       .player2 = {"bob@tilde", 2},
                                       .started_ms = 1000,
                                       .ended_ms = 61000,
                                       .winner = 1,
                                       .ending = "points",
                                       .ticks = 1800,
                                       .rated = 1}));
  EXPECT_EQ(store::ResultProblem(out, "alpha"), "");

  // A guest, or nobody winning, is unrated; the ending keeps its name.
  const std::array<server_link::Seat, 2> guest = {server_link::Seat{"ann", 1000, false},
                                                  server_link::Seat{"bob@tilde", {}, false}};
  // Seat 1 wins here although it has the lower score, so the expected 2 shows that the winner is
  // taken from the result and not worked out from the points.
  const store::NetworkResult unrated =
      NetworkResultOf(Ended(1, match::Ending::kDisconnect), guest, "alpha", "alpha-y");
  EXPECT_EQ(unrated.rated, 0);
  EXPECT_EQ(unrated.winner, 2);
  EXPECT_EQ(unrated.ending, "disconnect");
  // The seats are the first pair again, so no guest can be what makes this one unrated.
  match::MatchResult timeout = Ended(0, match::Ending::kTimeout);
  timeout.winner.reset();
  const store::NetworkResult none = NetworkResultOf(timeout, owned, "alpha", "alpha-z");
  EXPECT_EQ(none.winner, 0);
  EXPECT_EQ(none.rated, 0);
  EXPECT_EQ(store::ResultProblem(none, "alpha"), "");
}

}  // namespace
}  // namespace game_server
