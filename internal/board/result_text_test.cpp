/*
 * Checks the closing line the board shows for a match, and the decoding of the players' names. One
 * table drives ResultText through a win on points, a departure and an end without a winner, and
 * the second test decodes a good record and then a broken one into the same MatchNames.
 */
#include "internal/board/result_text.hpp"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(ResultText, SaysWhoWonOrWhatEndedIt) {
  struct Case {
    const char* winner;
    const char* message;
    std::int64_t p1, p2;
    const char* want;
  };
  // The escape byte's literal is split because "\x1bb" would be read as one longer hex escape. The
  // expected text holds a visible backslash instead. Player1 wins at 1-2 in the third case because
  // a departure message takes precedence over the score.
  const Case cases[] = {
      {"Player1", "Player1 wins", 5, 3, "ann wins 5-3"},
      {"Player2", "Player2 wins", 3, 5, "b\\x1bb wins 5-3"},
      {"Player1",
       "b\x1b"
       "b left the game",
       1, 2, "b\\x1bb left the game"},
      {"Player2", "ann left the game", 0, 0, "ann left the game"},
      {"Player1", "Player2 left the game", 0, 0, "Player2 left the game"},
      {"", "no match is running for that game id", 0, 0, "no match is running for that game id"},
      {"", "", 2, 1, "the game connection closed"},
      {"someone", "", 0, 0, "the game connection closed"},
  };
  for (const Case& c : cases) {
    GameView view;
    view.names = {"ann",
                  "b\x1b"
                  "b"};
    view.state.Winner = c.winner;
    view.state.Message = c.message;
    view.state.Score = std::make_shared<const pong::ScoreTable>(
        pong::ScoreTable{{"Player1", c.p1}, {"Player2", c.p2}});
    EXPECT_EQ(ResultText(view), c.want) << c.winner << " " << c.message;
  }
}

TEST(DecodeNames, ReadsTheNamesRecord) {
  MatchNames names;
  EXPECT_FALSE(DecodeNames(R"({"Player1":"ann","Player2":"bob"})", names));
  EXPECT_EQ(names.Player1, "ann");
  EXPECT_EQ(names.Player2, "bob");
  // A true result is an error here, and a failed decode must leave the earlier names in place.
  EXPECT_TRUE(DecodeNames("{broken", names));
  EXPECT_EQ(names.Player1, "ann");
}

}  // namespace
}  // namespace board
