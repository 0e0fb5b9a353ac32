/*
 * Pins the exact wording of the lobby's lines, since players read them as they stand. Result and
 * StandingOf build the inputs, and most tests run a table of inputs against whole expected
 * strings, so a changed comma or plural fails. The last test repeats the top list and the record
 * with a host name, which the others leave out.
 */
#include "internal/server/lobby/standing_text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace lobby_server {
namespace {

using match::Ending;
using match::RatingMove;

// ann (Player1) against bot; `winner` 0 or 1 by side, -1 for nobody; the winner scores 5.
match::MatchResult Result(int winner, Ending ending, bool rated) {
  // Whatever is not set below keeps its default, so an unrated match has no ratings and a match
  // without a winner has none named.
  match::MatchResult result;
  result.names = {"ann", "bot"};
  // The side that did not win scores 3, so winner 1 gives 3-5 by side, which the text must turn
  // round to 5-3. With -1 both sides have 3.
  result.score = {winner == 0 ? 5 : 3, winner == 1 ? 5 : 3};
  if (winner >= 0) result.winner = static_cast<std::size_t>(winner);
  result.ending = ending;
  if (rated) {
    // Both start at 1500 and move by 16 in opposite directions. Only matches with a winner should
    // be rated here, since -1 would make both sides lose.
    result.ratings = {RatingMove{1500, winner == 0 ? 1516 : 1484},
                      RatingMove{1500, winner == 1 ? 1516 : 1484}};
  }
  return result;
}

TEST(StandingText, ResultsNameTheWinnerFirstWithTheRatingsMoved) {
  struct Case {
    match::MatchResult result;
    std::string text;
  };
  // Each side wins at least once, which would show a mix-up between order by side and order by
  // winner. The endings are tried with and without ratings, as the words about the ending must
  // come before the brackets.
  const Case cases[] = {
      {Result(0, Ending::kPoints, true), "ann beat bot 5-3 (ann 1516 +16, bot 1484 -16)"},
      {Result(1, Ending::kPoints, true), "bot beat ann 5-3 (bot 1516 +16, ann 1484 -16)"},
      {Result(0, Ending::kPoints, false), "ann beat bot 5-3 (unrated)"},
      {Result(0, Ending::kConcession, false), "ann beat bot 5-3, bot conceded (unrated)"},
      {Result(1, Ending::kDisconnect, true),
       "bot beat ann 5-3, ann left (bot 1516 +16, ann 1484 -16)"},
      {Result(-1, Ending::kTimeout, false), ""},
      {Result(-1, Ending::kAborted, false), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultText(c.result), c.text);

  match::MatchResult even = Result(0, Ending::kPoints, true);
  // A win may leave both ratings where they were; the change must still be shown, with a plus
  // sign.
  even.ratings = {RatingMove{2400, 2400}, RatingMove{1000, 1000}};
  EXPECT_EQ(ResultText(even), "ann beat bot 5-3 (ann 2400 +0, bot 1000 +0)");
}

// Built by a call rather than in the table's braces: GCC 12's optimiser misreads the braces'
// clean-up path as reading an unset string (-Wmaybe-uninitialized in Release).
store::Standing StandingOf(std::string name, int wins, int losses, std::optional<int> rating,
                           int rank, int rated) {
  return {std::move(name), wins, losses, rating, rank, rated};
}

TEST(StandingText, WelcomesAndRecordsSayWhatIsKnown) {
  struct Case {
    store::Standing standing;
    std::string welcome, record;
  };
  // The four standings cover plural and singular counts, a guest with matches but no rating, and a
  // name with nothing stored. The guest's rank of 0 must not appear in the text.
  const Case cases[] = {
      {StandingOf("ann", 12, 9, 1532, 3, 40),
       "Welcome back ann: 12 wins, 9 losses, rating 1532, rank 3 of 40",
       "ann: 12 wins, 9 losses, rating 1532, rank 3 of 40"},
      {StandingOf("ann", 1, 1, 1500, 1, 1),
       "Welcome back ann: 1 win, 1 loss, rating 1500, rank 1 of 1",
       "ann: 1 win, 1 loss, rating 1500, rank 1 of 1"},
      {StandingOf("ann", 2, 0, std::nullopt, 0, 40), "Welcome back ann: 2 wins, 0 losses, unrated",
       "ann: 2 wins, 0 losses, unrated"},
      {StandingOf("ann", 0, 0, std::nullopt, 0, 40), "Welcome ann: no matches yet",
       "ann: no matches yet"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WelcomeText(c.standing), c.welcome);
    // No host is passed, so the name must come out bare.
    EXPECT_EQ(RecordText(c.standing), c.record);
  }
}

TEST(StandingText, TheTopIsAHeadingAndALineARank) {
  // bob and cat share rank 2, and both lines must say so rather than count on to 3. The heading
  // counts the lines given, 3, against the 40 rated names.
  EXPECT_THAT(
      TopLines(
          {{"ann", 12, 9, 1532, 1, 40}, {"bob", 3, 1, 1510, 2, 40}, {"cat", 1, 0, 1510, 2, 40}}),
      ::testing::ElementsAre("Top 3 of 40:", "1. ann 1532, 12 wins, 9 losses",
                             "2. bob 1510, 3 wins, 1 loss", "2. cat 1510, 1 win, 0 losses"));
  // An empty list has no first standing to take the total from, so the heading is replaced as
  // well.
  EXPECT_THAT(TopLines({}), ::testing::ElementsAre("No rated players yet"));
}

TEST(StandingText, ANetworkedHostNamesEveryPlayerAsTheOtherHostsDo) {
  // The records hold this host's players by their names, the others' as name@host.
  EXPECT_THAT(TopLines({{"ann", 12, 9, 1532, 1, 40}, {"bob@tilde", 3, 1, 1510, 2, 40}}, "alpha"),
              ::testing::ElementsAre("Top 2 of 40:", "1. ann@alpha 1532, 12 wins, 9 losses",
                                     "2. bob@tilde 1510, 3 wins, 1 loss"));
  // A local name gains the host even when the caller asks for a single record.
  EXPECT_EQ(RecordText(StandingOf("ann", 1, 1, 1500, 1, 1), "alpha"),
            "ann@alpha: 1 win, 1 loss, rating 1500, rank 1 of 1");
  // The name keeps its own host, and a player without matches is still shown in the network's
  // form.
  EXPECT_EQ(RecordText(StandingOf("bob@tilde", 0, 0, std::nullopt, 0, 40), "alpha"),
            "bob@tilde: no matches yet");
}

}  // namespace
}  // namespace lobby_server
