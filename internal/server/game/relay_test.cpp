/*
 * Tests the frame format, then the two ends of a relayed connection joined by hand: frames that
 * one end returns are passed straight to the other, with no socket between. Time is a plain
 * argument, so three seconds of silence are just a later time point. The fixture joins a player's
 * ends, while the spectator tests build their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "internal/pong/pong.hpp"
#include "internal/server/game/relay_client_end.hpp"
#include "internal/server/game/relay_frame.hpp"
#include "internal/server/game/relay_match_end.hpp"

namespace game_server {
namespace {

using namespace std::chrono_literals;

const RelayClock::time_point kStart{};

TEST(RelayFrame, EncodesAndRefusesWhatIsNoFrame) {
  EXPECT_EQ(EncodeFrame(FrameKind::kRecord, 17, "{}"), "r17 {}");
  EXPECT_EQ(DecodeFrame("r17 {}").value, (Frame{FrameKind::kRecord, 17, "{}"}));
  // The space after the number stays even when the body is empty.
  EXPECT_EQ(DecodeFrame("a3 ").value, (Frame{FrameKind::kAlive, 3, ""}));
  EXPECT_EQ(DecodeFrame("o1 g1:bob").value, (Frame{FrameKind::kOpen, 1, "g1:bob"}));
  // In order: nothing at all, an unknown kind, no number, zero, a leading zero, no space or body,
  // a missing space, a minus sign, a number past 64 bits, and a body one byte too long.
  for (const std::string& bad :
       {std::string(), std::string("x1 {}"), std::string("r {}"), std::string("r0 {}"),
        std::string("r01 {}"), std::string("r1"), std::string("r1{}"), std::string("r-1 {}"),
        std::string("r99999999999999999999999 {}"),
        "r1 " + std::string(kMaxFrameBodyBytes + 1, 'x')}) {
    EXPECT_TRUE(DecodeFrame(bad).error) << bad;
  }
}

TEST(RelayFrame, ALineTakesFramesOnlyInOrderAndCountsTheLost) {
  RelayLine line(kStart);
  const struct {
    std::uint64_t number;
    RelayLine::Order order;
    std::uint64_t lost;
  } steps[] = {{1, RelayLine::Order::kNext, 0},  {1, RelayLine::Order::kStale, 0},
               {2, RelayLine::Order::kNext, 0},  {5, RelayLine::Order::kNext, 2},
               {4, RelayLine::Order::kStale, 2}, {6, RelayLine::Order::kNext, 2}};
  // Frame 5 after 2 leaves 5 - 2 - 1 = 2 lost. When 4 turns up late it is stale, and the count
  // stays at 2.
  for (const auto& step : steps) {
    EXPECT_EQ(line.Take({FrameKind::kRecord, step.number, {}}, kStart), step.order) << step.number;
    EXPECT_EQ(line.lost(), step.lost) << step.number;
  }
}

// `ball_x` tells one state from another in the tests; the moving ball lets a test see it stopped.
Record StateRecord(float ball_x, const std::string& message = "Player1 scores") {
  pong::GameState state;
  state.Message = message;
  state.Score = std::make_shared<const pong::ScoreTable>(pong::ScoreTable{{"Player1", 1}});
  state.Player2.Pos = {95, 12};
  state.Ball.Pos = {ball_x, 3};
  state.Ball.Vel = {60, 4};
  return WholeStateRecord(state).value;
}

std::vector<std::string> Texts(const std::vector<Record>& records) {
  std::vector<std::string> texts;
  for (const Record& record : records) texts.push_back(*record);
  return texts;
}

// Both ends of one relayed player's connection, joined without a network: `Carry` takes
// frames from one end to the other.
class Relay : public ::testing::Test {
 protected:
  Relay() : client_("g1:bob", false, kStart), match_(kStart) {
    // The opening uses up number 1 from the client, so its next frame is number 2.
    EXPECT_EQ(match_.FromRelay(client_.Opening(), kStart).opening, "g1:bob");
  }

  // Frames of the match's records, as the match's host sends them.
  std::vector<std::string> FromMatch(const std::vector<Record>& records,
                                     RelayClock::time_point now = kStart) {
    std::vector<std::string> frames;
    for (const Record& record : records) frames.push_back(match_.Deliver(record, now));
    return frames;
  }
  // What the client gets from `frames`, in the order given.
  std::vector<std::string> ToClient(const std::vector<std::string>& frames,
                                    RelayClock::time_point now = kStart) {
    std::vector<Record> records;
    for (const std::string& frame : frames) {
      // The loop's range binds to a member of the temporary, which keeps the whole Effects alive
      // until the loop ends.
      for (Record& record : client_.FromHost(frame, now).to_client) records.push_back(record);
    }
    return Texts(records);
  }

  ClientEnd client_;
  MatchEnd match_;
};

TEST_F(Relay, TheClientGetsTheMatchsRecordsWholeInOrderAndOnce) {
  const std::vector<Record> records = {SeatRecord(pong::Side::Player2),
                                       NamesRecord("ann", "bob@tilde").value, StateRecord(1),
                                       StateRecord(2), StateRecord(3)};
  // Numbered 1 to 5. They arrive as 1, 2, 4, 2, 3, 5, so the second 2 and the late 3 are both
  // stale.
  const std::vector<std::string> frames = FromMatch(records);
  // The network delivers the third frame late and the second twice.
  EXPECT_EQ(ToClient({frames[0], frames[1], frames[3], frames[1], frames[2], frames[4]}),
            (std::vector<std::string>{*records[0], *records[1], *records[3], *records[4]}));
  // Frame 3 was counted when 4 overtook it, and its late arrival does not take it back.
  EXPECT_EQ(client_.lost(), 1u);
}

TEST_F(Relay, ThePlayersRecordsReachTheMatchOneFramePerRecordHoweverTheyWereRead) {
  const std::string move1 = R"({"FieldPath":"Player2.Pos","Value":"eyJYIjo5NSwiWSI6MTB9"})";
  const std::string move2 = R"({"FieldPath":"Player2.Pos","Value":"eyJYIjo5NSwiWSI6MTF9"})";
  std::vector<std::string> frames;
  // The first read ends inside move1, the second finishes it and starts move2, the third finishes
  // that. The framer holds the unfinished part between reads, and the space between the two
  // records belongs to neither.
  for (const std::string& read :
       {move1.substr(0, 20), move1.substr(20) + " " + move2.substr(0, 5), move2.substr(5)}) {
    for (std::string& frame : client_.FromClient(read, kStart).to_host) frames.push_back(frame);
  }
  std::vector<std::string> applied;
  for (const std::string& frame : frames) {
    for (std::string& record : match_.FromRelay(frame, kStart).records) applied.push_back(record);
  }
  EXPECT_EQ(applied, (std::vector<std::string>{move1, move2}));
}

TEST_F(Relay, ARecordPastTheLimitGoesOnEmptyForTheHostToCountAsBad) {
  const std::vector<std::string> frames =
      client_.FromClient(R"({"FieldPath":")" + std::string(600, 'x') + R"("})", kStart).to_host;
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(match_.FromRelay(frames[0], kStart).records, (std::vector<std::string>{""}));
}

TEST_F(Relay, AHostSilentForThreeSecondsEndsThePlayersPartAsADisconnect) {
  // The later state, with the ball at 41, replaces the one at 40 as the last seen.
  ToClient(FromMatch({SeatRecord(pong::Side::Player2), NamesRecord("ann", "bob@tilde").value,
                      StateRecord(40), StateRecord(41)}));
  // Alive frames go out each second; none comes back.
  const struct {
    std::chrono::milliseconds at;
    std::size_t frames;
    bool ends;
  } ticks[] = {{500ms, 0, false},  {1000ms, 1, false}, {1500ms, 0, false},
               {2000ms, 1, false}, {2999ms, 0, false}, {3000ms, 1, true}};
  // The opening went out at 0, so an alive frame is due at 1000, and the next 1000 later; 2999 is
  // one short. At 3000 silence is looked at before the alive frame, so the single frame is the
  // close.
  for (const auto& tick : ticks) {
    const ClientEnd::Effects out = client_.Tick(kStart + tick.at);
    EXPECT_EQ(out.to_host.size(), tick.frames) << tick.at.count();
    EXPECT_EQ(out.close_client, tick.ends) << tick.at.count();
    if (!tick.ends) continue;
    EXPECT_EQ(DecodeFrame(out.to_host[0]).value.kind, FrameKind::kClose);
    EXPECT_EQ(out.ended, "the match's host is silent");
    ASSERT_EQ(out.to_client.size(), 1u);
    // The last state seen, as a player who left sees it: the other side won, the ball stopped.
    pong::StateUpdate update;
    ASSERT_FALSE(pong::Decode(*out.to_client[0], update));
    pong::GameState last;
    ASSERT_FALSE(pong::Decode(*update.Value, last));
    EXPECT_EQ(last.Winner, "Player1");
    // The leaver's name comes from the names record; without one it would be the side's name.
    EXPECT_EQ(last.Message, "bob@tilde left the game");
    EXPECT_EQ(last.Ball.Pos.X, 41);
    EXPECT_EQ(last.Ball.Vel.X, 0);
    EXPECT_EQ(last.Player2.Pos.Y, 12);
    EXPECT_EQ(last.Score->at("Player1"), 1);
  }
  EXPECT_TRUE(client_.over());
  EXPECT_TRUE(client_.Tick(kStart + 4s).to_client.empty());  // nothing after the end
}

TEST_F(Relay, FramesFromTheHostKeepThePlayerInTheMatch) {
  for (int second = 1; second <= 10; ++second) {
    const RelayClock::time_point now = kStart + std::chrono::seconds(second);
    ToClient(FromMatch({StateRecord(static_cast<float>(second))}, now), now);
    // Each state sets the time last heard to `now`, and 2900 ms later is still under the 3000 of
    // silence.
    EXPECT_FALSE(client_.Tick(now + 2900ms).close_client) << second;
  }
}

TEST_F(Relay, AHostSilentBeforeAnyStateTellsThePlayerSoAndCloses) {
  // With no frame ever heard, the silence counts from the client end's construction.
  const ClientEnd::Effects out = client_.Tick(kStart + 3s);
  EXPECT_TRUE(out.close_client);
  ASSERT_EQ(out.to_client.size(), 1u);
  EXPECT_EQ(*out.to_client[0], *MessageRecord("The game's host does not answer"));
}

TEST_F(Relay, TheMatchsHostTakesASilentRelayAsAPlayerWhoLeft) {
  // Alive frames both ways each second keep both ends there; then the relay stops.
  for (const auto at : {1s, 2s, 3s, 4s}) {
    const std::vector<std::string> alive = match_.Tick(kStart + at).to_relay;
    EXPECT_EQ(alive.size(), 1u);
    ToClient(alive, kStart + at);
    for (const std::string& frame : client_.Tick(kStart + at).to_host) {
      match_.FromRelay(frame, kStart + at);
    }
  }
  // The last frame from the client end came at 4 s, so the silence is full at 7 s and one
  // millisecond short here.
  EXPECT_FALSE(match_.Tick(kStart + 6999ms).gone);
  const MatchEnd::Effects out = match_.Tick(kStart + 7s);
  EXPECT_TRUE(out.gone);
  EXPECT_EQ(out.why, "its relay is silent");
  EXPECT_TRUE(match_.gone());
}

TEST_F(Relay, EitherSidesCloseEndsTheOther) {
  const ClientEnd::Effects left = client_.ClientGone(kStart);
  ASSERT_EQ(left.to_host.size(), 1u);
  const MatchEnd::Effects gone = match_.FromRelay(left.to_host[0], kStart);
  EXPECT_TRUE(gone.gone);
  EXPECT_EQ(gone.why, "disconnected");

  // A new pair, since the first is over and would ignore more frames.
  ClientEnd other("g2:carl", false, kStart);
  MatchEnd host(kStart);
  host.FromRelay(other.Opening(), kStart);
  const std::string last = host.Deliver(StateRecord(9, "Player1 wins"), kStart);
  const std::string close = host.Close(kStart);
  // The record has to go first: after the close, the client end drops whatever comes.
  EXPECT_EQ(other.FromHost(last, kStart).to_client.size(), 1u);
  EXPECT_TRUE(other.FromHost(close, kStart).close_client);
  EXPECT_TRUE(other.over());
  // One would be due by now, as the close went out a second ago.
  EXPECT_TRUE(host.Tick(kStart + 1s).to_relay.empty());  // no alive frames after its close
}

TEST(RelaySpectator, ASpectatorsBytesAreDroppedUpToTheBoundThenItIsClosed) {
  ClientEnd spectator("g1::watch", true, kStart);
  EXPECT_TRUE(spectator.FromClient(std::string(4000, 'x'), kStart).to_host.empty());
  // The bytes add up over reads: neither read passes the bound alone, but 4100 together do.
  const ClientEnd::Effects flood = spectator.FromClient(std::string(100, 'x'), kStart);
  EXPECT_TRUE(flood.close_client);
  EXPECT_EQ(flood.ended, "sends too much");
  ASSERT_EQ(flood.to_host.size(), 1u);
  EXPECT_EQ(DecodeFrame(flood.to_host[0]).value.kind, FrameKind::kClose);
}

TEST(RelaySpectator, ASpectatorWhomNoHostAnswersIsToldNoMatchRuns) {
  ClientEnd spectator("g9::watch", true, kStart);
  // Not one frame was taken, which picks this text over the one for a host that stopped answering.
  const ClientEnd::Effects out = spectator.Tick(kStart + 3s);
  EXPECT_TRUE(out.close_client);
  ASSERT_EQ(out.to_client.size(), 1u);
  EXPECT_EQ(*out.to_client[0], *MessageRecord("no match is running for that game id"));
}

TEST(RelaySpectator, ASpectatorWhoseHostFallsSilentKeepsTheLastStateItSaw) {
  ClientEnd spectator("g1::watch", true, kStart);
  MatchEnd host(kStart);
  host.FromRelay(spectator.Opening(), kStart);
  spectator.FromHost(host.Deliver(StateRecord(7), kStart), kStart);
  const ClientEnd::Effects out = spectator.Tick(kStart + 3s);
  EXPECT_TRUE(out.close_client);
  // The state it holds stands as the last, so no text is sent on top.
  EXPECT_TRUE(out.to_client.empty());
}

}  // namespace
}  // namespace game_server
