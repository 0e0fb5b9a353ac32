#include "internal/server/game/match_room.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/pong/pong.hpp"

namespace game_server {
namespace {

struct FakePlayer : Participant {
  void Deliver(const Record& record) override {
    EXPECT_FALSE(closed) << "a record after the close";
    records.push_back(*record);
  }
  void CloseAfterFlush() override { closed = true; }

  std::vector<std::string> records;
  bool closed = false;
};

pong::GameState StateIn(const std::string& record) {
  pong::StateUpdate update;
  pong::GameState state;
  EXPECT_FALSE(pong::Decode(record, update));
  EXPECT_EQ(update.FieldPath, "All");
  EXPECT_FALSE(pong::Decode(update.Value.value_or(""), state));
  return state;
}

MatchRoom MakeRoom(const std::shared_ptr<FakePlayer>& player1,
                   const std::shared_ptr<FakePlayer>& player2, int& ends) {
  return MatchRoom("g1", {player1, "ann"}, {player2, "bob"}, Match(5, [] { return 0.5f; }), 0.25f,
                   [&ends] { ++ends; });
}

TEST(MatchRoom, SeatsBothThenSendsBothTheSameStateEachTick) {
  auto player1 = std::make_shared<FakePlayer>();
  auto player2 = std::make_shared<FakePlayer>();
  int ends = 0;
  MatchRoom room = MakeRoom(player1, player2, ends);
  room.Start();
  ASSERT_EQ(player1->records.size(), 1u);
  ASSERT_EQ(player2->records.size(), 1u);
  EXPECT_EQ(player1->records[0], *SeatRecord(Side::Player1));
  EXPECT_EQ(player2->records[0], *SeatRecord(Side::Player2));

  EXPECT_EQ(room.Receive(Side::Player2, {"Player2.Pos", R"({"X":0,"Y":7})"}), Verdict::kApplied);
  EXPECT_TRUE(room.Tick());
  EXPECT_TRUE(room.Tick());
  ASSERT_EQ(player1->records.size(), 3u);
  ASSERT_EQ(player2->records.size(), 3u);
  EXPECT_EQ(player1->records[1], player2->records[1]);
  EXPECT_EQ(player1->records[2], player2->records[2]);
  EXPECT_EQ(StateIn(player1->records[2]).Player2.Pos.Y, 7);
  EXPECT_FALSE(player1->closed);
  EXPECT_FALSE(player2->closed);
  EXPECT_EQ(ends, 0);
}

TEST(MatchRoom, TakesAPlayersRecordWithWhiteSpaceBetweenTokens) {
  auto player1 = std::make_shared<FakePlayer>();
  auto player2 = std::make_shared<FakePlayer>();
  int ends = 0;
  MatchRoom room = MakeRoom(player1, player2, ends);
  room.Start();
  // As most encoders write it, and the value, {"X": 0,\n "Y": 7}, too.
  pong::StateUpdate update;
  ASSERT_FALSE(pong::Decode(
      "{\"FieldPath\": \"Player2.Pos\",\r\n \"Value\": \"eyJYIjogMCwKICJZIjogN30=\"}\n", update));
  EXPECT_EQ(room.Receive(Side::Player2, update), Verdict::kApplied);
  EXPECT_TRUE(room.Tick());
  EXPECT_EQ(StateIn(player1->records.back()).Player2.Pos.Y, 7);
}

TEST(MatchRoom, EndsWithALastStateAndClosesBothWhenDecided) {
  struct Case {
    const char* name;
    std::function<void(MatchRoom&)> decide;
    const char* winner;
    const char* message;
  };
  const Case cases[] = {
      {"Player1 concedes",
       [](MatchRoom& room) {
         EXPECT_EQ(room.Receive(Side::Player1, {"Winner", "Player2"}), Verdict::kApplied);
       },
       "Player2", "Player1 concedes"},
      {"Player2 leaves", [](MatchRoom& room) { room.Leave(Side::Player2); }, "Player1",
       "Player2 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto player1 = std::make_shared<FakePlayer>();
    auto player2 = std::make_shared<FakePlayer>();
    int ends = 0;
    MatchRoom room = MakeRoom(player1, player2, ends);
    room.Start();
    ASSERT_TRUE(room.Tick());
    c.decide(room);
    EXPECT_TRUE(room.Ended());
    for (const auto& player : {player1, player2}) {
      ASSERT_EQ(player->records.size(), 3u);
      const pong::GameState last = StateIn(player->records.back());
      EXPECT_EQ(last.Winner, c.winner);
      EXPECT_EQ(last.Message, c.message);
      EXPECT_TRUE(player->closed);
    }
    EXPECT_FALSE(room.Tick());
    room.Leave(Side::Player1);
    EXPECT_EQ(room.Receive(Side::Player2, {"Winner", "Player1"}), Verdict::kMatchOver);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player1->records.size(), 3u);
  }
}

}  // namespace
}  // namespace game_server
