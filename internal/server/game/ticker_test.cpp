#include "internal/server/game/ticker.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace game_server {
namespace {

using namespace std::chrono_literals;

struct CountingPlayer : Participant {
  void Deliver(const Record&) override { ++records; }
  void CloseAfterFlush() override {}
  int records = 0;
};

struct Room {
  std::shared_ptr<CountingPlayer> player = std::make_shared<CountingPlayer>();
  std::shared_ptr<MatchRoom> room;
};

// Every match keeps the tick's pace, whether its beat is shared by a few matches or a crowd is
// spread over several beats and the beats of empty groups are passed over.
TEST(Ticker, EveryMatchTicksOncePerPeriodHoweverManyShareTheClock) {
  constexpr auto kPeriod = 40ms;
  constexpr int kPeriods = 10;
  for (const std::size_t matches :
       {std::size_t{1}, std::size_t{3}, 2 * Ticker::kMatchesPerBeat + 1}) {
    SCOPED_TRACE(std::to_string(matches) + " matches");
    asio::io_context io;
    Ticker ticker(io, kPeriod);
    std::vector<Room> rooms(matches);
    for (Room& r : rooms) {
      // A match that nobody can win in the time: a thousand points.
      r.room = std::make_shared<MatchRoom>(
          "g", MatchRoom::Seat{r.player, "ann"},
          MatchRoom::Seat{std::make_shared<CountingPlayer>(), "bob"},
          pong::Match(1000, [] { return 0.5f; }), 0.01f, 0, [](match::MatchResult) {});
      r.room->Start();
      r.player->records = 0;
      ticker.Add(r.room);
    }
    io.run_for(kPeriod * kPeriods);
    for (const Room& r : rooms) {
      // A beat late now and then is caught up, so the count stays near the periods passed.
      EXPECT_GE(r.player->records, kPeriods - 2);
      EXPECT_LE(r.player->records, kPeriods + 1);
    }
  }
}

}  // namespace
}  // namespace game_server
