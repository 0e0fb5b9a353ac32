// Runs one match of the game server with two players whose connections send raw bytes (cut
// into records as the session does) or moves and concessions for either paddle, while the
// match ticks on and spectators come and go. Checks what the players receive: each record fits
// the client's read and decodes; each player first learns its seat and the names, then both get
// the same states; in every state the paddles stay on their lines within the field and the ball
// on the field; the match ends once, with everyone sent off, nothing delivered after, and a
// result that agrees with how it ended. Each spectator gets a state and the names at once, then
// exactly what the players got meanwhile, and no more than the bound of them watch.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/check.hpp"
#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "internal/server/game/match_room.hpp"

namespace {

using game_server::MatchRoom;
using pong::Side;

constexpr std::size_t kMaxSpectators = 2;

class Player final : public game_server::Participant {
 public:
  void Deliver(const game_server::Record& record) override {
    FUZZ_CHECK(!sent_off);
    FUZZ_CHECK(record && record->size() <= game_server::kMaxRecordBytes);
    records.push_back(*record);
  }
  void CloseAfterFlush() override {
    FUZZ_CHECK(!sent_off);
    sent_off = true;
  }

  std::vector<std::string> records;
  bool sent_off = false;
};

bool Within(float v, float low, float high) {
  return v >= low && v <= high;
}

void CheckState(const pong::GameState& state, int points) {
  FUZZ_CHECK(state.Player1.Pos.X == -90 && state.Player2.Pos.X == 90);
  FUZZ_CHECK(Within(state.Player1.Pos.Y, pong::negYBound, pong::posYBound));
  FUZZ_CHECK(Within(state.Player2.Pos.Y, pong::negYBound, pong::posYBound));
  FUZZ_CHECK(Within(state.Ball.Pos.X, pong::negXBound, pong::posXBound));
  FUZZ_CHECK(Within(state.Ball.Pos.Y, pong::negYBound, pong::posYBound));
  FUZZ_CHECK(state.Winner.empty() || state.Winner == "Player1" || state.Winner == "Player2");
  FUZZ_CHECK(state.Score && state.Score->size() == 2);
  for (const auto& [name, score] : *state.Score) FUZZ_CHECK(score >= 0 && score <= points);
}

// A spectator, and the span of Player1's records it was there for.
struct Spectator {
  std::shared_ptr<Player> connection = std::make_shared<Player>();
  std::size_t from = 0;
  std::size_t until = 0;
  bool gone = false;
};

void CheckNames(const std::string& record) {
  FUZZ_CHECK(record == *game_server::NamesRecord("ann", "bob").value);
}

// The first records a player receives tell its seat and the names.
void CheckSeat(const Player& player, pong::Side side) {
  FUZZ_CHECK(player.records.size() >= 2);
  pong::StateUpdate seat;
  FUZZ_CHECK(!pong::Decode(player.records.front(), seat));
  FUZZ_CHECK(seat.FieldPath == "isPlayer1" && seat.Value &&
             *seat.Value == std::string(1, side == pong::Side::Player1 ? '\1' : '\0'));
  CheckNames(player.records[1]);
}

// A whole state; only the last record may name a winner.
void CheckStateRecord(const std::string& record, bool last, int points) {
  pong::StateUpdate update;
  FUZZ_CHECK(!pong::Decode(record, update));
  FUZZ_CHECK(update.FieldPath == "All" && update.Value);
  pong::GameState state;
  FUZZ_CHECK(!pong::Decode(*update.Value, state));
  CheckState(state, points);
  FUZZ_CHECK(state.Winner.empty() || last);
}

// The records after the seat and the names: whole states.
void CheckStates(const Player& player, int points) {
  for (std::size_t i = 2; i < player.records.size(); ++i) {
    CheckStateRecord(player.records[i], i + 1 == player.records.size(), points);
  }
}

pong::StateUpdate PlayerRecord(FuzzedDataProvider& input) {
  const std::string paddle = input.ConsumeBool() ? "Player1" : "Player2";
  if (input.ConsumeBool()) return {"Winner", paddle};
  const pong::Vector pos{input.ConsumeFloatingPoint<float>(), input.ConsumeFloatingPoint<float>()};
  return {paddle + ".Pos", pong::Encode(pos).value};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int points = input.ConsumeIntegralInRange(1, 5);
  const int tick_rate = input.ConsumeIntegralInRange(1, 1000);  // the server's range, per second
  std::uint32_t seed = input.ConsumeIntegral<std::uint32_t>();
  pong::RandomSource random = [seed]() mutable {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  auto player1 = std::make_shared<Player>();
  auto player2 = std::make_shared<Player>();
  int ends = 0;
  match::MatchResult result;
  game_server::MatchRoom room("g", {player1, "ann"}, {player2, "bob"}, pong::Match(points, random),
                              1.0f / static_cast<float>(tick_rate), kMaxSpectators,
                              [&](match::MatchResult ended) {
                                ++ends;
                                result = std::move(ended);
                              });
  room.Start();
  std::vector<Spectator> spectators;

  json::StreamFramer framers[2] = {pong::RecordFramer(512), pong::RecordFramer(512)};
  const auto receive = [&](pong::Side from, const pong::StateUpdate& update) {
    const bool was_over = room.Ended();
    room.Receive(from, update);
    FUZZ_CHECK(!was_over || room.Ended());
  };
  while (input.remaining_bytes() > 0 && !room.Ended()) {
    const std::uint8_t op = input.ConsumeIntegral<std::uint8_t>();
    const pong::Side side = op & 1 ? pong::Side::Player2 : pong::Side::Player1;
    switch (op / 2 % 10) {
      case 0:
      case 1:
        room.Tick();
        break;
      case 2:
        for (int n = input.ConsumeIntegralInRange(1, 300); n > 0 && room.Tick(); --n) {
        }
        break;
      case 3:
      case 4:
        framers[op & 1].Push(input.ConsumeRandomLengthString(128), [&](std::string_view chunk,
                                                                       json::ChunkKind kind) {
          pong::StateUpdate update;
          if (kind == json::ChunkKind::kMessage && !pong::Decode(chunk, update)) {
            receive(side, update);
          }
        });
        break;
      case 5:
      case 6:
        receive(side, PlayerRecord(input));
        break;
      case 7:
        room.Leave(side);
        break;
      case 8: {
        Spectator spectator;
        spectator.from = player1->records.size();
        const std::size_t before = room.SpectatorCount();
        const MatchRoom::Watching watching = room.Watch(spectator.connection);
        FUZZ_CHECK((watching == MatchRoom::Watching::kFull) == (before == kMaxSpectators));
        if (watching == MatchRoom::Watching::kWatching) spectators.push_back(spectator);
        break;
      }
      default:
        for (Spectator& spectator : spectators) {
          if (spectator.gone) continue;
          room.Unwatch(spectator.connection.get());
          spectator.gone = true;
          spectator.until = player1->records.size();
          break;
        }
        break;
    }
    FUZZ_CHECK(room.SpectatorCount() <= kMaxSpectators);
  }
  FUZZ_CHECK(ends == (room.Ended() ? 1 : 0));
  if (ends == 1) {
    // The result names the players and a winner unless the match was given up by the server;
    // the winner is never behind on points when the points decided it.
    FUZZ_CHECK(result.names[0] == "ann" && result.names[1] == "bob");
    FUZZ_CHECK(result.winner.has_value() == (result.ending != match::Ending::kAborted));
    if (result.ending == match::Ending::kPoints) {
      FUZZ_CHECK(result.score[*result.winner] == points);
      FUZZ_CHECK(result.score[1 - *result.winner] < points);
    }
  }
  FUZZ_CHECK(player1->sent_off == room.Ended() && player2->sent_off == room.Ended());
  FUZZ_CHECK(!room.Ended() || !room.Tick());
  CheckSeat(*player1, pong::Side::Player1);
  CheckSeat(*player2, pong::Side::Player2);
  CheckStates(*player1, points);
  FUZZ_CHECK(std::equal(player1->records.begin() + 1, player1->records.end(),
                        player2->records.begin() + 1, player2->records.end()));
  for (Spectator& spectator : spectators) {
    const std::vector<std::string>& got = spectator.connection->records;
    if (!spectator.gone) spectator.until = player1->records.size();
    FUZZ_CHECK(spectator.connection->sent_off == (room.Ended() && !spectator.gone));
    FUZZ_CHECK(got.size() == 2 + spectator.until - spectator.from);
    CheckStateRecord(got[0], false, points);
    CheckNames(got[1]);
    // The rest are Player1's records, checked above.
    FUZZ_CHECK(std::equal(got.begin() + 2, got.end(),
                          player1->records.begin() + static_cast<std::ptrdiff_t>(spectator.from)));
  }
  return 0;
}
