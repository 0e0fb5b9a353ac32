/*
 * Tests recording, rating and ranking against a real SQLite file in a temporary folder. Most tests
 * play matches through the fixture's Play or build a MatchRecord by hand, then check both what
 * RecordMatch returns and what the tables hold, the latter through Count or StandingOf. The rule
 * for matches across hosts needs no database and is checked as a table of cases on IsRated alone.
 * The expected ratings follow from a start at 1500, where a win between equals moves 16 points.
 */
#include "internal/store/history.hpp"

#include <gtest/gtest.h>

#include "internal/store/database.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

// The folder is declared before the database, so the database is closed before the folder goes
// away.
class History : public ::testing::Test {
 protected:
  void SetUp() override {
    support::Result<std::unique_ptr<Database>> opened = Database::Open(folder_ / "q.db");
    // A fatal failure in SetUp keeps the test body from running, so no test meets a null db_.
    ASSERT_FALSE(opened.error) << opened.error.Text();
    db_ = std::move(opened.value);
  }

  // `winner` beat `loser` 5-3 as Player1; names owned by two accounts are rated.
  RecordedMatch Play(const std::string& winner, const std::string& loser, bool owned = true) {
    // Without a uid the seat is a guest's, which is how Play makes an unrated match.
    const auto owner = [owned](std::uint32_t uid) {
      return owned ? std::optional<std::uint32_t>(uid) : std::nullopt;
    };
    // The counter gives each match of a test its own game id: g1, g2 and so on.
    const MatchRecord match{.game_id = "g" + std::to_string(++games_),
                            .player1 = {winner, 5, owner(1000)},
                            .player2 = {loser, 3, owner(1001)},
                            .started_ms = 1'700'000'000'000,
                            .ended_ms = 1'700'000'060'000,
                            .winner = 1,
                            .ending = Ending::kPoints,
                            .ticks = 1800};
    support::Result<RecordedMatch> result = RecordMatch(*db_, match);
    EXPECT_FALSE(result.error) << result.error.Text();
    return result.value;
  }

  // Meant for queries that yield a row, such as count(*), since the column is read without
  // checking for kDone.
  int Count(const char* sql) {
    support::Result<Statement> query = db_->Prepare(sql);
    EXPECT_FALSE(query.value.Next().error);
    return static_cast<int>(query.value.Integer(0));
  }

  e2e::TempFolder folder_;
  std::unique_ptr<Database> db_;
  int games_ = 0;
};

TEST_F(History, AMatchBetweenOwnedNamesIsOneRowAndMovesBothRatings) {
  const RecordedMatch result = Play("ann", "bob");
  ASSERT_TRUE(result.rating1 && result.rating2);
  EXPECT_EQ(result.rating1->before, 1500);
  EXPECT_EQ(result.rating1->after, 1516);
  EXPECT_EQ(result.rating2->before, 1500);
  EXPECT_EQ(result.rating2->after, 1484);

  support::Result<Statement> row = db_->Prepare(
      "SELECT game_id, player1, player2, started_ms, ended_ms, score1, score2, winner, ending, "
      "ticks, rated FROM matches");
  ASSERT_EQ(row.value.Next().value, Statement::Step::kRow);
  EXPECT_EQ(row.value.Text(0), "g1");
  EXPECT_EQ(row.value.Text(1), "ann");
  EXPECT_EQ(row.value.Text(2), "bob");
  EXPECT_EQ(row.value.Integer(3), 1'700'000'000'000);
  EXPECT_EQ(row.value.Integer(4), 1'700'000'060'000);
  EXPECT_EQ(row.value.Integer(5), 5);
  EXPECT_EQ(row.value.Integer(6), 3);
  EXPECT_EQ(row.value.Integer(7), 1);
  EXPECT_EQ(row.value.Text(8), "points");
  EXPECT_EQ(row.value.Integer(9), 1800);
  EXPECT_EQ(row.value.Integer(10), 1);
  // A second step must find nothing, which proves that the match was stored once.
  EXPECT_EQ(row.value.Next().value, Statement::Step::kDone);

  // The next match starts from the moved ratings.
  const RecordedMatch again = Play("bob", "ann");
  // Now bob sits in seat 1 with 1484 against 1516. Beating a higher rating pays 17 rather than 16,
  // so he ends at 1501 and ann at 1499.
  EXPECT_EQ(again.rating1->before, 1484);
  EXPECT_EQ(again.rating1->after, 1484 + 17);
  EXPECT_EQ(again.rating2->after, 1516 - 17);
}

TEST_F(History, AGuestsMatchIsRecordedUnrated) {
  const RecordedMatch result = Play("ann", "bob", /*owned=*/false);
  EXPECT_FALSE(result.rating1);
  EXPECT_FALSE(result.rating2);
  // The match row is there with its flag at 0, and the ratings table stays empty.
  EXPECT_EQ(Count("SELECT count(*) FROM matches WHERE rated = 0"), 1);
  EXPECT_EQ(Count("SELECT count(*) FROM ratings"), 0);
  const Standing ann = StandingOf(*db_, "ann").value;
  // Wins are counted from the matches, so ann has one although she has no rating.
  EXPECT_EQ(ann.wins, 1);
  EXPECT_FALSE(ann.rating);
}

TEST_F(History, OneAccountPlayingItselfUnderTwoNamesIsNotRated) {
  MatchRecord self;
  // Different names but the same uid 1000, which is what makes IsRated refuse.
  self.player1 = {"ann", 5, 1000};
  self.player2 = {"ann2", 0, 1000};
  self.winner = 1;
  EXPECT_FALSE(RecordMatch(*db_, self).value.rating1);
  EXPECT_EQ(Count("SELECT count(*) FROM ratings"), 0);

  // The house's bot run by the same account is the house's: the match is rated.
  MatchRecord house = self;
  house.game_id = "g2";
  house.player2 = {"bot", 0, 1000, /*house=*/true};
  const RecordedMatch rated = RecordMatch(*db_, house).value;
  ASSERT_TRUE(rated.rating1 && rated.rating2);
  // Still counted from 1500, because the first match left no rating behind.
  EXPECT_EQ(rated.rating1->after, 1516);
  EXPECT_EQ(rated.rating2->after, 1484);
}

// Each case runs twice: with side 2 winning it must give the expected answer, and with no winner
// it must be unrated whoever played.
TEST(IsRated, AcrossHostsTwoAccountsOfDifferentHostsAreRated) {
  const MatchSeat local_owned{"ann", 0, 1000};
  const MatchSeat local_guest{"dan", 0, std::nullopt};
  const MatchSeat house{"bot", 0, 1000, /*house=*/true};
  // A player of another host has no local uid; owned_elsewhere alone says that an account stands
  // behind the name.
  const MatchSeat tilde_owned{"bob@tilde", 0, std::nullopt, false, /*owned_elsewhere=*/true};
  const MatchSeat tilde_other{"eve@tilde", 0, std::nullopt, false, /*owned_elsewhere=*/true};
  const MatchSeat gamma_owned{"gus@gamma", 0, std::nullopt, false, /*owned_elsewhere=*/true};
  // The name has a host, but without owned_elsewhere its player counts as a guest.
  const MatchSeat tilde_guest{"cy@tilde", 0, std::nullopt};
  const struct {
    const char* name;
    MatchSeat one, two;
    bool rated;
  } cases[] = {
      {"a local account and one of another host", local_owned, tilde_owned, true},
      {"one of another host and a local account", tilde_owned, local_owned, true},
      {"the house and one of another host", house, tilde_owned, true},
      {"accounts of two other hosts", tilde_owned, gamma_owned, true},
      {"two accounts of one other host", tilde_owned, tilde_other, false},
      {"a local guest and one of another host", local_guest, tilde_owned, false},
      {"a local account and a guest of another host", local_owned, tilde_guest, false},
  };
  for (const auto& c : cases) {
    MatchRecord match;
    match.player1 = c.one;
    match.player2 = c.two;
    match.winner = 2;
    EXPECT_EQ(IsRated(match), c.rated) << c.name;
    match.winner.reset();
    EXPECT_FALSE(IsRated(match)) << c.name << ", nobody winning";
  }
}

TEST_F(History, AMatchNobodyWonIsRecordedWithoutWinnerOrRating) {
  MatchRecord unplayed;
  // Two different accounts, so the missing winner is the only thing that keeps this match unrated.
  unplayed.player1 = {"ann", 0, 1000};
  unplayed.player2 = {"bob", 0, 1001};
  unplayed.ending = Ending::kTimeout;
  const RecordedMatch result = RecordMatch(*db_, unplayed).value;
  EXPECT_FALSE(result.rating1);
  // No winner is stored as 0, which matches neither the wins nor the losses.
  EXPECT_EQ(Count("SELECT count(*) FROM matches WHERE winner = 0 AND ending = 'timeout'"), 1);
  const Standing ann = StandingOf(*db_, "ann").value;
  EXPECT_EQ(ann.wins + ann.losses, 0);
}

TEST_F(History, NamesWithQuotesSemicolonsAndOtherScriptsStayData) {
  // Names that would break or alter the SQL if they were pasted into its text instead of bound.
  const std::string names[] = {"o'brien",   "x\");DROP TABLE matches;--", "a;b", "zoë", "ボブ",
                               "\"quoted\""};
  // Each name beats a foe of its own, so the six matches are all between newcomers at 1500 and
  // leave six ratings of 1516 and six of 1484.
  for (const std::string& name : names) Play(name, name + " foe");
  EXPECT_EQ(Count("SELECT count(*) FROM matches"), 6);
  for (const std::string& name : names) {
    const Standing standing = StandingOf(*db_, name).value;
    EXPECT_EQ(standing.name, name);
    EXPECT_EQ(standing.wins, 1) << name;
    EXPECT_EQ(standing.rating, 1516) << name;
  }
  std::vector<std::string> top_names;
  for (const Standing& s : Top(*db_, 10).value) top_names.push_back(s.name);
  // Twelve names are rated and ten are asked for. The six winners come first, so the name looked
  // for below must be among them.
  EXPECT_EQ(top_names.size(), 10u);
  EXPECT_NE(std::find(top_names.begin(), top_names.end(), "x\");DROP TABLE matches;--"),
            top_names.end());
}

TEST_F(History, StandingsCountWinsAndLossesAndRankWithTiesShared) {
  Play("ann", "bob");    // ann 1516, bob 1484
  Play("carl", "dora");  // carl 1516, dora 1484
  Play("ann", "dora");   // ann 1516 + 15, dora 1484 - 15
  // The final ratings are ann 1531, carl 1516, bob 1484 and dora 1469.
  const Standing ann = StandingOf(*db_, "ann").value;
  EXPECT_EQ(ann.wins, 2);
  EXPECT_EQ(ann.losses, 0);
  EXPECT_EQ(ann.rating, 1531);
  EXPECT_EQ(ann.rank, 1);
  EXPECT_EQ(ann.rated, 4);
  const Standing bob = StandingOf(*db_, "bob").value;
  EXPECT_EQ(bob.losses, 1);
  // Two ratings, 1531 and 1516, are above bob's 1484, so he is third.
  EXPECT_EQ(bob.rank, 3);
  const Standing nobody = StandingOf(*db_, "eve").value;
  EXPECT_EQ(nobody.wins + nobody.losses, 0);
  EXPECT_FALSE(nobody.rating);
  // The number of rated names describes the whole table, so it is 4 even for a name that never
  // played.
  EXPECT_EQ(nobody.rated, 4);

  const std::vector<Standing> top = Top(*db_, 3).value;
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, "ann");
  EXPECT_EQ(top[1].name, "carl");
  EXPECT_EQ(top[2].name, "bob");
  EXPECT_EQ(top[2].rating, 1484);
  EXPECT_EQ(top[2].rank, 3);
  EXPECT_EQ(top[2].losses, 1);
}

TEST_F(History, ARefusedWriteLeavesNoRowAndNoRating) {
  // The trigger refuses the match row, which is inserted after both ratings were written. ABORT
  // undoes just the failing statement, so the ratings can only disappear through the transaction's
  // rollback.
  ASSERT_FALSE(db_->Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON matches BEGIN SELECT RAISE(ABORT, 'full'); END"));
  // The owners differ and somebody won, so ratings really are written before the insert fails.
  const MatchRecord match{
      .game_id = "g1", .player1 = {"ann", 5, 1}, .player2 = {"bob", 3, 2}, .winner = 1};
  EXPECT_TRUE(RecordMatch(*db_, match).error);
  EXPECT_EQ(Count("SELECT count(*) FROM ratings"), 0);
}

}  // namespace
}  // namespace store
