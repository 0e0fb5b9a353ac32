/*
 * Runs the stream and the outbox against real database files in a temporary folder. Beat builds a
 * result, Apply feeds a batch to ApplyStreamed as a given host, and the tests then compare the
 * stored position, the number of matches and the standings. They cover restarts, gaps, repeated
 * and refused messages, a failed write, and two hosts that must agree on ratings.
 */
#include "internal/store/network_results.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "internal/store/database.hpp"
#include "tests/support/temp_folder.hpp"

namespace store {
namespace {

// The key under which the position is stored; Apply and AppliedSequence must use the same one.
constexpr const char* kStream = "RESULTS";

// `winner` beat `loser` 5-3 in a match that the winner's host ran.
NetworkResult Beat(const std::string& winner, const std::string& loser, const std::string& id,
                   bool rated = true) {
  // The winner is Player1 and its host the running host, the form a sound result has. The game id
  // follows from id, so results with different ids are different games.
  return {.id = id,
          .host = std::string(HostOf(winner)),
          .game_id = "g-" + id,
          .player1 = {winner, 5},
          .player2 = {loser, 3},
          .started_ms = 1'700'000'000'000,
          .ended_ms = 1'700'000'060'000,
          .winner = 1,
          .ending = "points",
          .ticks = 1800,
          .rated = rated ? 1 : 0};
}

// GoogleTest builds a new fixture for each test, so each has its own folder_. Within a test,
// opening the same file name again reaches the same data, which is how a restart is played.
class NetworkResults : public ::testing::Test {
 protected:
  std::unique_ptr<Database> Open(const std::string& file = "q.db") {
    support::Result<std::unique_ptr<Database>> db = Database::Open(folder_ / file);
    EXPECT_FALSE(db.error) << db.error.Text();
    return std::move(db.value);
  }
  // Applies `batch` as host `host` and returns how many matches it recorded.
  int Apply(Database& db, const std::vector<Streamed>& batch, const char* host = "alpha") {
    support::Result<AppliedBatch> applied = ApplyStreamed(db, kStream, batch, host);
    EXPECT_FALSE(applied.error) << applied.error.Text();
    return static_cast<int>(applied.value.recorded.size());
  }
  int Matches(Database& db) {
    support::Result<Statement> query = db.Prepare("SELECT count(*) FROM matches");
    EXPECT_FALSE(query.value.Next().error);
    return static_cast<int>(query.value.Integer(0));
  }

  e2e::TempFolder folder_;
};

TEST_F(NetworkResults, AppliesInOrderOnceAcrossRestarts) {
  // Sequences 1 and 2, run by different hosts: ann wins the first on alpha, bob the second on
  // tilde.
  const std::vector<Streamed> stream = {{1, Beat("ann@alpha", "bob@tilde", "a1")},
                                        {2, Beat("bob@tilde", "ann@alpha", "t1")}};
  {
    // Lives only in this block, so the database is closed before the file is opened again below.
    std::unique_ptr<Database> db = Open();
    EXPECT_EQ(AppliedSequence(*db, kStream).value, 0);
    support::Result<AppliedBatch> applied = ApplyStreamed(*db, kStream, stream, "alpha");
    ASSERT_FALSE(applied.error) << applied.error.Text();
    const std::vector<RecordedMatch>& recorded = applied.value.recorded;
    ASSERT_EQ(recorded.size(), 2u);
    // Host alpha shows its own player by name, the other host's by network name.
    EXPECT_EQ(recorded[0].match.player1.name, "ann");
    EXPECT_EQ(recorded[0].match.player2.name, "bob@tilde");
    // Both start at 1500, so the winner gains 16 and the loser falls to 1484.
    EXPECT_EQ(recorded[0].rating1->after, 1516);
    EXPECT_EQ(recorded[1].rating1->before, 1484);  // bob, after losing the first
    // The outsider wins: 1484 against 1516 gives an expected score of about 0.454, and 32 times
    // the remaining 0.546 is about 17.5, which EloGain gives as 17.
    EXPECT_EQ(recorded[1].rating1->after, 1484 + 17);
    EXPECT_EQ(AppliedSequence(*db, kStream).value, 2);
  }
  // The server restarts and reads the stream again from where it was, overlapping.
  std::unique_ptr<Database> db = Open();
  // Both sequences are at or below the stored 2, so they are skipped before their ids are looked
  // up.
  EXPECT_EQ(Apply(*db, stream), 0);
  EXPECT_EQ(Apply(*db, {{3, Beat("ann@alpha", "bob@tilde", "a2")}}), 1);
  EXPECT_EQ(Matches(*db), 3);
  EXPECT_EQ(StandingOf(*db, "ann").value.wins, 2);
  EXPECT_EQ(StandingOf(*db, "bob@tilde").value.wins, 1);
}

// Messages lost on their way come again later, among or after newer ones: the position never
// passes one that has not come, and each is applied in its place once it does.
TEST_F(NetworkResults, AMissingMessageStopsTheBatchUntilItComes) {
  // The id follows from the sequence, so the same sequence sent again is also the same result.
  const auto at = [](std::int64_t sequence, bool first_of_reader = false) {
    return Streamed{sequence, Beat("ann@alpha", "bob@tilde", "r" + std::to_string(sequence)),
                    first_of_reader};
  };
  struct Case {
    const char* what;
    std::vector<Streamed> batch;
    std::int64_t position;  // after it, from 2
    bool gap;
    int recorded;
  };
  // Each starts at position 2. The batch 4, 3, 6 is sorted to 3, 4, 6: two are recorded, then 6 is
  // not the 5 expected, which leaves position 4 and a gap. In the last case 7 comes first without
  // the mark, so the batch stops before the mark on 8 is seen.
  const std::vector<Case> cases = {
      {"in order", {at(3), at(4)}, 4, false, 2},
      {"3 missing", {at(4), at(5)}, 2, true, 0},
      {"3 missing after 4 came", {at(4), at(3), at(6)}, 4, true, 2},
      {"3 sent again among later ones", {at(5), at(4), at(3)}, 5, false, 3},
      {"only what was applied", {at(1), at(2)}, 2, false, 0},
      {"a new reader's first, the stream holding nothing between",
       {at(7, true), at(8)},
       8,
       false,
       2},
      {"a reader's later message is no beginning", {at(7), at(8, true)}, 2, true, 0},
  };
  int file = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A file of its own gives each case an empty database to bring to position 2.
    std::unique_ptr<Database> db = Open("gap" + std::to_string(++file) + ".db");
    ASSERT_EQ(Apply(*db, {at(1), at(2)}), 2);
    support::Result<AppliedBatch> applied = ApplyStreamed(*db, kStream, c.batch, "alpha");
    ASSERT_FALSE(applied.error) << applied.error.Text();
    EXPECT_EQ(applied.value.position, c.position);
    EXPECT_EQ(applied.value.gap, c.gap);
    EXPECT_EQ(static_cast<int>(applied.value.recorded.size()), c.recorded);
    // The stored position must match the returned one, for a batch stopped by a gap as well.
    EXPECT_EQ(AppliedSequence(*db, kStream).value, c.position);
    EXPECT_EQ(Matches(*db), 2 + c.recorded);
  }
}

TEST_F(NetworkResults, AResultPublishedTwiceCountsOnce) {
  std::unique_ptr<Database> db = Open();
  // The publisher retried after its first copy was taken but its answer lost.
  EXPECT_EQ(Apply(*db, {{1, Beat("ann@alpha", "bob@tilde", "a1")},
                        {2, Beat("ann@alpha", "bob@tilde", "a1")}}),
            1);
  // A new sequence with an old id: the position lets it through and the lookup of the id stops it.
  EXPECT_EQ(Apply(*db, {{3, Beat("ann@alpha", "bob@tilde", "a1")}}), 0);
  EXPECT_EQ(Matches(*db), 1);
  // One win's worth: counting the second copy would add 15 more, for 1516 against 1484.
  EXPECT_EQ(StandingOf(*db, "ann").value.rating, 1516);
  // Still 3, since a repeated result is passed over without holding up the stream.
  EXPECT_EQ(AppliedSequence(*db, kStream).value, 3);
}

TEST_F(NetworkResults, ARefusedMessageOnlyMovesThePosition) {
  std::unique_ptr<Database> db = Open();
  // Sequence 1 carries no result. Had it not moved the position, 2 would be a gap and nothing
  // would be recorded.
  EXPECT_EQ(Apply(*db, {{1, std::nullopt}, {2, Beat("ann@alpha", "bob@tilde", "a1", false)}}), 1);
  EXPECT_EQ(AppliedSequence(*db, kStream).value, 2);
  // The match is recorded, but with rated 0 the name gets no rating at all, not even the starting
  // one.
  EXPECT_FALSE(StandingOf(*db, "ann").value.rating);  // unrated
}

TEST_F(NetworkResults, EveryHostComesToTheSameRatings) {
  // A few hosts' results, rated and not, in the one order of the stream.
  std::vector<Streamed> stream;
  const char* players[] = {"ann@alpha", "bob@tilde", "carl@gamma", "dora@alpha"};
  for (int i = 0; i < 40; ++i) {
    // The winners go ann, dora, carl, bob and round again, and each beats the next in the list,
    // with ann after dora. Ratings depend on the order of such matches, so agreement shows that
    // both hosts kept to it.
    const std::string winner = players[(i * 7) % 4];
    std::string loser = players[(i * 3 + 1) % 4];
    if (loser == winner) loser = players[(i + 2) % 4];
    // Sequences run from 1 to 40. Every fifth result, from i = 0, is unrated: 8 of the 40.
    stream.push_back({i + 1, Beat(winner, loser, "r" + std::to_string(i), i % 5 != 0)});
  }
  std::unique_ptr<Database> alpha = Open("alpha.db");
  std::unique_ptr<Database> tilde = Open("tilde.db");
  Apply(*alpha, stream, "alpha");
  // Tilde was away for a while and takes the stream in two parts.
  Apply(*tilde, std::vector<Streamed>(stream.begin(), stream.begin() + 17), "tilde");
  // The whole stream again: the 17 already applied are skipped and 18 to 40 are recorded.
  Apply(*tilde, stream, "tilde");
  for (const char* player : players) {
    // Each host stores its own players without the host part, so the same player is looked up as
    // ann on alpha and as ann@alpha on tilde.
    const Standing on_alpha = StandingOf(*alpha, LocalName(player, "alpha")).value;
    const Standing on_tilde = StandingOf(*tilde, LocalName(player, "tilde")).value;
    EXPECT_EQ(on_alpha.rating, on_tilde.rating) << player;
    EXPECT_EQ(on_alpha.wins, on_tilde.wins) << player;
    EXPECT_EQ(on_alpha.rank, on_tilde.rank) << player;
  }
  EXPECT_EQ(Matches(*alpha), 40);
  EXPECT_EQ(Matches(*tilde), 40);
}

TEST_F(NetworkResults, AFailedApplyLeavesNoMatchAndThePositionWhereItWas) {
  std::unique_ptr<Database> db = Open();
  // Makes the insert of a match fail, so ApplyStreamed returns after its transaction has begun and
  // before it commits.
  ASSERT_FALSE(db->Execute(
      "CREATE TRIGGER refuse BEFORE INSERT ON matches BEGIN SELECT RAISE(ABORT, 'full'); END"));
  const std::vector<Streamed> batch = {{1, Beat("ann@alpha", "bob@tilde", "a1")}};
  EXPECT_TRUE(ApplyStreamed(*db, kStream, batch, "alpha").error);
  EXPECT_EQ(AppliedSequence(*db, kStream).value, 0);
  EXPECT_FALSE(StandingOf(*db, "ann").value.rating);
  ASSERT_FALSE(db->Execute("DROP TRIGGER refuse"));
  // The same batch is recorded now, which it would not be if the failed try had kept the position
  // or the result id.
  EXPECT_EQ(Apply(*db, batch), 1);
}

TEST_F(NetworkResults, TheOutboxKeepsEachResultOnceInOrderUntilPublished) {
  std::unique_ptr<Database> db = Open();
  // a1 comes twice and its second copy is ignored, so three rows wait, in the order a1, a2, a3.
  for (const char* id : {"a1", "a2", "a1", "a3"}) {
    ASSERT_FALSE(QueueOutgoing(*db, Beat("ann@alpha", "bob@tilde", id)));
  }
  std::vector<Outgoing> waiting = OutgoingResults(*db, 10).value;
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].result_id, "a1");
  EXPECT_EQ(waiting[2].result_id, "a3");
  EXPECT_EQ(DecodeResult(waiting[1].body).value, Beat("ann@alpha", "bob@tilde", "a2"));
  ASSERT_FALSE(Published(*db, waiting[0].row));
  // With a1 removed, a2 is the oldest, and the limit of 1 keeps a3 out.
  waiting = OutgoingResults(*db, 1).value;
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].result_id, "a2");
}

}  // namespace
}  // namespace store
