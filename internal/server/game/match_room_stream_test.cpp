// What the game server sends a player through a whole match, cut into reads anywhere, is
// framed by the clients' framer into the very records the match made.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/pong/pong.hpp"
#include "internal/server/game/match_room.hpp"

namespace game_server {
namespace {

struct Recorder : Participant {
  void Deliver(const Record& record) override { records.push_back(*record); }
  void CloseAfterFlush() override {}
  std::vector<std::string> records;
};

// A match to 3 in which both players move at random, until the second one leaves after it.
std::vector<std::string> WhatPlayer1Hears() {
  auto player1 = std::make_shared<Recorder>();
  auto player2 = std::make_shared<Recorder>();
  std::mt19937 random(20270102);
  std::uniform_real_distribution<float> unit(0, 1);
  MatchRoom room("g1", {player1, "ann"}, {player2, "b\"o{b}\t"},
                 pong::Match(3, [&] { return unit(random); }), 1.0f / 30, 16,
                 [](match::MatchResult) {});
  room.Start();
  for (int tick = 0; tick < 20000 && room.Tick(); ++tick) {
    for (pong::Side side : {pong::Side::Player1, pong::Side::Player2}) {
      const float y = unit(random) * 100 - 50;
      room.Receive(side, {side == pong::Side::Player1 ? "Player1.Pos" : "Player2.Pos",
                          pong::Encode(pong::Vector{0, y}).value});
    }
  }
  EXPECT_TRUE(room.Ended()) << "the match was not decided";
  return player1->records;
}

TEST(MatchRoomStream, CutAnywhereIsFramedIntoTheRecordsSent) {
  const std::vector<std::string> records = WhatPlayer1Hears();
  ASSERT_GT(records.size(), 10u);
  std::string stream;
  for (const std::string& r : records) stream += r;

  std::mt19937 random(7);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(trial);
    // Reads as a socket gives them: of one byte up to the client's whole buffer.
    const std::size_t longest = trial == 0 ? 1 : std::size_t{1} << (trial % 10);
    json::StreamFramer framer = pong::RecordFramer();
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < stream.size();) {
      const std::size_t size = 1 + random() % longest;
      framer.Push(std::string_view(stream).substr(at, size),
                  [&](std::string_view chunk) { chunks.emplace_back(chunk); });
      at += size;
    }
    ASSERT_EQ(chunks, records);
  }
}

}  // namespace
}  // namespace game_server
