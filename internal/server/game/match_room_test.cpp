/*
 * Plays short matches with in-memory players and compares the records each one hears. Rooms are
 * ticked by hand, with a constant for the random source, so the same calls give the same states.
 * Record counts show what was sent: a player hears its seat, the names, one state per tick and a
 * last state, while a spectator starts with the current state and the names.
 */
#include "internal/server/game/match_room.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/pong/pong.hpp"

namespace game_server {
namespace {

// Keeps the text of what a connection would be sent, and fails the test when a record follows the
// close.
struct FakePlayer : Participant {
  void Deliver(const Record& record) override {
    EXPECT_FALSE(closed) << "a record after the close";
    records.push_back(*record);
  }
  void CloseAfterFlush() override { closed = true; }

  std::vector<std::string> records;
  bool closed = false;
};

// Unwraps a whole-state record in two steps: the outer update must be for "All", and its Value is
// itself an encoded GameState. Decode returns an error, hence EXPECT_FALSE for success.
pong::GameState StateIn(const std::string& record) {
  pong::StateUpdate update;
  pong::GameState state;
  EXPECT_FALSE(pong::Decode(record, update));
  EXPECT_EQ(update.FieldPath, "All");
  EXPECT_FALSE(pong::Decode(update.Value.value_or(""), state));
  return state;
}

// Only for names that fit a record, since a null value would be dereferenced here.
std::string Names(const std::string& player1, const std::string& player2) {
  return *NamesRecord(player1, player2).value;
}

// The last `n` records of `player`.
std::vector<std::string> Last(const FakePlayer& player, std::size_t n) {
  return {player.records.end() - static_cast<std::ptrdiff_t>(n), player.records.end()};
}

// Two players, ann and bob unless told otherwise, in game g1.
struct Players {
  // The room shares these two, so a test can still read their records after the room has let them
  // go.
  std::shared_ptr<FakePlayer> player1 = std::make_shared<FakePlayer>();
  std::shared_ptr<FakePlayer> player2 = std::make_shared<FakePlayer>();
  std::string name1 = "ann";
  std::string name2 = "bob";
  std::vector<match::MatchResult> results;

  // The room's callback writes to `results` through `this`, so the Players must outlive the room
  // and stay in place. The names are read here; change them before the call.
  MatchRoom MakeRoom(std::size_t max_spectators = 16,
                     pong::Match match = pong::Match(5, [] { return 0.5f; })) {
    return MatchRoom("g1", {player1, name1}, {player2, name2}, std::move(match), 0.25f,
                     max_spectators,
                     [this](match::MatchResult result) { results.push_back(result); });
  }
};

TEST(MatchRoom, SeatsBothTellsTheNamesThenSendsBothTheSameStateEachTick) {
  Players p;
  MatchRoom room = p.MakeRoom();
  room.Start();
  EXPECT_EQ(p.player1->records,
            (std::vector<std::string>{*SeatRecord(pong::Side::Player1), Names("ann", "bob")}));
  EXPECT_EQ(p.player2->records,
            (std::vector<std::string>{*SeatRecord(pong::Side::Player2), Names("ann", "bob")}));

  // Applied to the match at once, but sent to nobody until the next tick.
  EXPECT_EQ(room.Receive(pong::Side::Player2, {"Player2.Pos", R"({"X":0,"Y":7})"}),
            pong::Verdict::kApplied);
  EXPECT_TRUE(room.Tick());
  EXPECT_TRUE(room.Tick());
  // Seat, names and two ticks make 4, so index 3 is the state of the second tick.
  ASSERT_EQ(p.player1->records.size(), 4u);
  EXPECT_EQ(Last(*p.player1, 2), Last(*p.player2, 2));
  EXPECT_EQ(StateIn(p.player1->records[3]).Player2.Pos.Y, 7);
  EXPECT_FALSE(p.player1->closed);
  EXPECT_FALSE(p.player2->closed);
  EXPECT_EQ(p.results.size(), 0u);
}

TEST(MatchRoom, TakesAPlayersRecordWithWhiteSpaceBetweenTokens) {
  Players p;
  MatchRoom room = p.MakeRoom();
  room.Start();
  // As most encoders write it, and the value, {"X": 0,\n "Y": 7}, too.
  pong::StateUpdate update;
  ASSERT_FALSE(pong::Decode(
      "{\"FieldPath\": \"Player2.Pos\",\r\n \"Value\": \"eyJYIjogMCwKICJZIjogN30=\"}\n", update));
  // The update comes out of the record decoder here, not built by hand as in the other tests, so
  // decoder and match are checked together.
  EXPECT_EQ(room.Receive(pong::Side::Player2, update), pong::Verdict::kApplied);
  EXPECT_TRUE(room.Tick());
  EXPECT_EQ(StateIn(p.player1->records.back()).Player2.Pos.Y, 7);
}

TEST(MatchRoom, EndsWithALastStateAndClosesEveryoneWhenDecided) {
  struct Case {
    const char* name;
    std::function<void(MatchRoom&)> decide;
    const char* winner;
    const char* message;
  };
  const Case cases[] = {
      {"ann concedes",
       [](MatchRoom& room) {
         // A player concedes by naming the other side as Winner; the message carries the sender's
         // own name.
         EXPECT_EQ(room.Receive(pong::Side::Player1, {"Winner", "Player2"}),
                   pong::Verdict::kApplied);
       },
       "Player2", "ann concedes"},
      {"Player2 leaves", [](MatchRoom& room) { room.Leave(pong::Side::Player2); }, "Player1",
       "bob left the game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Players p;
    MatchRoom room = p.MakeRoom();
    room.Start();
    ASSERT_TRUE(room.Tick());
    auto spectator = std::make_shared<FakePlayer>();
    ASSERT_EQ(room.Watch(spectator), MatchRoom::Watching::kWatching);
    c.decide(room);
    EXPECT_TRUE(room.Ended());
    for (const auto& player : {p.player1, p.player2, spectator}) {
      // Players have the seat, the names, one tick and the last state: 4. The spectator came after
      // the tick and has the state on joining, the names and the last state: 3.
      ASSERT_EQ(player->records.size(), player == spectator ? 3u : 4u);
      const pong::GameState last = StateIn(player->records.back());
      EXPECT_EQ(last.Winner, c.winner);
      EXPECT_EQ(last.Message, c.message);
      EXPECT_TRUE(player->closed);
    }
    EXPECT_EQ(room.SpectatorCount(), 0u);
    // The match is decided from here on: each call must be turned away without a second result or
    // a fifth record.
    EXPECT_FALSE(room.Tick());
    room.Leave(pong::Side::Player1);
    EXPECT_EQ(room.Receive(pong::Side::Player2, {"Winner", "Player1"}), pong::Verdict::kMatchOver);
    EXPECT_EQ(room.Watch(std::make_shared<FakePlayer>()), MatchRoom::Watching::kOver);
    EXPECT_EQ(p.results.size(), 1u);
    EXPECT_EQ(p.player1->records.size(), 4u);
  }
}

TEST(MatchRoom, TheResultSaysHowTheMatchEndedWhoWonAndTheScore) {
  // Player1 needs one point, and the ball is on its way past Player2's paddle.
  pong::GameState last_rally;
  last_rally.Player1.Pos = {-90, 0};
  last_rally.Player2.Pos = {90, 0};
  last_rally.Player1.Size = last_rally.Player2.Size = {2, 10};
  // At Y 40 the ball is far from Player2's paddle, which sits at Y 0 with a Size of 10, so it
  // cannot be hit back.
  last_rally.Ball = {{80, 40}, {60, 0}};
  const auto rally_to_one = [&] {
    return pong::Match(
        1, [] { return 0.5f; }, last_rally);
  };
  const auto to_five = [] { return pong::Match(5, [] { return 0.5f; }); };
  struct Case {
    const char* name;
    std::function<pong::Match()> match;
    std::function<void(MatchRoom&)> decide;
    match::Ending ending;
    std::size_t winner;
    std::array<std::int64_t, 2> score;
  };
  const Case cases[] = {
      {"points",
       rally_to_one,
       [](MatchRoom& room) {
         // The work is in the condition. Ten ticks bound it, so a match that is not decided fails
         // the result count below instead of looping for ever.
         for (int i = 0; i < 10 && room.Tick(); ++i) {
         }
       },
       match::Ending::kPoints,
       0,
       {1, 0}},
      {"concession",
       to_five,
       [](MatchRoom& room) {
         room.Receive(pong::Side::Player2, {"Winner", "Player1"});
       },
       match::Ending::kConcession,
       0,
       {0, 0}},
      {"disconnect",
       to_five,
       [](MatchRoom& room) { room.Leave(pong::Side::Player1); },
       match::Ending::kDisconnect,
       1,
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Players p;
    MatchRoom room = p.MakeRoom(16, c.match());
    room.Start();
    // One tick must leave each match undecided, so that `decide` is what ends it; it also gives
    // the tick count its lower bound of 1.
    ASSERT_TRUE(room.Tick());
    c.decide(room);
    ASSERT_EQ(p.results.size(), 1u);
    const match::MatchResult& result = p.results[0];
    EXPECT_EQ(result.game_id, "g1");
    EXPECT_EQ(result.names, (std::array<std::string, 2>{"ann", "bob"}));
    EXPECT_EQ(result.ending, c.ending);
    EXPECT_EQ(result.winner, c.winner);
    // Only play scores: conceding or leaving decides the match at 0 to 0.
    EXPECT_EQ(result.score, c.score);
    EXPECT_GE(result.ticks, 1u);
    EXPECT_LE(result.started, result.ended);
  }
}

TEST(MatchRoom, ASpectatorGetsTheStateAndTheNamesAtOnceThenWhatThePlayersGet) {
  Players p;
  MatchRoom room = p.MakeRoom();
  room.Start();
  room.Receive(pong::Side::Player1, {"Player1.Pos", R"({"X":0,"Y":-8})"});
  ASSERT_TRUE(room.Tick());
  auto spectator = std::make_shared<FakePlayer>();
  ASSERT_EQ(room.Watch(spectator), MatchRoom::Watching::kWatching);
  ASSERT_EQ(spectator->records.size(), 2u);
  EXPECT_EQ(spectator->records[0], p.player1->records.back());  // nothing moved since the tick
  EXPECT_EQ(StateIn(spectator->records[0]).Player1.Pos.Y, -8);
  EXPECT_EQ(spectator->records[1], Names("ann", "bob"));
  EXPECT_EQ(p.player1->records.size(), 3u) << "the players get nothing for a spectator";

  ASSERT_TRUE(room.Tick());
  ASSERT_TRUE(room.Tick());
  EXPECT_EQ(Last(*spectator, 2), Last(*p.player1, 2));
  EXPECT_EQ(Last(*spectator, 2), Last(*p.player2, 2));
  EXPECT_EQ(room.SpectatorCount(), 1u);
}

TEST(MatchRoom, TheAudienceIsBoundedAndAPlaceIsFreedWhenASpectatorGoes) {
  Players p;
  MatchRoom room = p.MakeRoom(2);
  room.Start();
  auto first = std::make_shared<FakePlayer>();
  auto second = std::make_shared<FakePlayer>();
  auto third = std::make_shared<FakePlayer>();
  EXPECT_EQ(room.Watch(first), MatchRoom::Watching::kWatching);
  EXPECT_EQ(room.Watch(second), MatchRoom::Watching::kWatching);
  EXPECT_EQ(room.Watch(third), MatchRoom::Watching::kFull);
  EXPECT_TRUE(third->records.empty());

  // A spectator is named by its address, and the place goes to `third`, refused a moment ago.
  room.Unwatch(first.get());
  EXPECT_EQ(room.Watch(third), MatchRoom::Watching::kWatching);
  ASSERT_TRUE(room.Tick());
  // `first` has the state and the names from joining: 2. `second` and `third` were there for the
  // tick as well: 3.
  EXPECT_EQ(first->records.size(), 2u) << "a spectator that went gets nothing more";
  EXPECT_EQ(second->records.size(), 3u);
  EXPECT_EQ(third->records.size(), 3u);

  Players none;
  // A limit of 0 shuts out even the first spectator.
  MatchRoom closed = none.MakeRoom(0);
  closed.Start();
  EXPECT_EQ(closed.Watch(first), MatchRoom::Watching::kFull);
}

TEST(MatchRoom, NamesTooLongForARecordAreLeftOutAndTheLeaverIsNamedByItsSide) {
  // 32 bytes that JSON escapes to 6 each, as the lobby allows: two of them do not fit one
  // client read as names, nor one as the leaver's message beside the state.
  Players p;
  p.name1 = p.name2 = std::string(32, '<');
  MatchRoom room = p.MakeRoom();
  room.Start();
  // Two names at 192 escaped bytes each make 384, so there is no names record and the seat is all
  // that is heard.
  EXPECT_EQ(p.player1->records, (std::vector<std::string>{*SeatRecord(pong::Side::Player1)}));
  auto spectator = std::make_shared<FakePlayer>();
  ASSERT_EQ(room.Watch(spectator), MatchRoom::Watching::kWatching);
  // The state alone, since there is no names record to add.
  EXPECT_EQ(spectator->records.size(), 1u);
  room.Leave(pong::Side::Player2);
  for (const auto& player : {p.player1, spectator}) {
    EXPECT_EQ(StateIn(player->records.back()).Message, "Player2 left the game");
  }
}

}  // namespace
}  // namespace game_server
