/*
 * Checks the exact bytes of the short records, and takes the state and names records through
 * encoding and decoding to see that they survive it. The size limit is tried from both sides, with
 * input that has to fit and input that must be refused.
 */
#include "internal/server/game/records.hpp"

#include <gtest/gtest.h>

#include "internal/pong/pong.hpp"

namespace game_server {
namespace {

TEST(SeatRecord, TellsEachPlayerItsPaddleInTheFirstByte) {
  EXPECT_EQ(*SeatRecord(pong::Side::Player1), R"({"FieldPath":"isPlayer1","Value":"AQ=="})");
  EXPECT_EQ(*SeatRecord(pong::Side::Player2), R"({"FieldPath":"isPlayer1","Value":"AA=="})");
}

TEST(WholeStateRecord, CarriesTheStateAndFitsOneClientReadAtItsLongest) {
  // Every coordinate in its longest written form, the longest text the match always writes
  // (a leaver's name is written only where it fits), the highest scores the flags allow.
  const float longest = -0.0000012345679f;
  pong::GameState state;
  state.Message = "Player2 left the game";
  state.Winner = "Player2";
  state.Score = std::make_shared<const pong::ScoreTable>(
      pong::ScoreTable{{"Player1", 999}, {"Player2", 1000}});
  state.Player1 = {{}, {-90, longest}, {2, 10}};
  state.Player2 = {{}, {90, longest}, {2, 10}};
  state.Ball = {{longest, longest}, {longest, longest}};

  const support::Result<Record> record = WholeStateRecord(state);
  ASSERT_FALSE(record.error) << record.error.Text();
  EXPECT_LE(record.value->size(), kMaxRecordBytes);

  pong::StateUpdate update;
  ASSERT_FALSE(pong::Decode(*record.value, update));
  EXPECT_EQ(update.FieldPath, "All");
  pong::GameState back;
  ASSERT_FALSE(pong::Decode(update.Value.value_or(""), back));
  EXPECT_EQ(back.Message, state.Message);
  EXPECT_EQ(back.Score->at("Player2"), 1000);
  // Compared exactly, so the decimal text has to give back the very same float.
  EXPECT_EQ(back.Ball.Vel.Y, longest);
}

TEST(WholeStateRecord, RefusesAStateThatWouldNotFit) {
  pong::GameState state;
  // 300 bytes are 400 in base64, and the rest of the state brings the record past 512.
  state.Message = std::string(300, 'm');
  const support::Result<Record> record = WholeStateRecord(state);
  EXPECT_TRUE(record.error);
  EXPECT_EQ(record.value, nullptr);
}

TEST(NamesRecord, CarriesBothNamesAsAJsonObjectAndRefusesWhatWouldNotFit) {
  const support::Result<Record> record = NamesRecord("ann", "b\"ob");
  ASSERT_FALSE(record.error) << record.error.Text();
  pong::StateUpdate update;
  ASSERT_FALSE(pong::Decode(*record.value, update));
  EXPECT_EQ(update.FieldPath, "Names");
  EXPECT_EQ(update.Value, R"({"Player1":"ann","Player2":"b\"ob"})");

  const std::string wide(32, '<');  // escaped to 6 bytes each
  EXPECT_FALSE(NamesRecord(std::string(32, 'n'), std::string(32, 'n')).error);
  // The JSON around the names takes 27 bytes. With one wide name the value is 27 + 192 + 3 = 222
  // bytes, 296 in base64, which fits; two make 27 + 384 = 411, so 548, past 512 before the field
  // path is added.
  EXPECT_FALSE(NamesRecord(wide, "bob").error);
  EXPECT_TRUE(NamesRecord(wide, wide).error);
}

TEST(MessageRecord, CarriesTheText) {
  EXPECT_EQ(
      *MessageRecord("no match is running for that game id"),
      R"({"FieldPath":"Message","Value":"bm8gbWF0Y2ggaXMgcnVubmluZyBmb3IgdGhhdCBnYW1lIGlk"})");
}

}  // namespace
}  // namespace game_server
