// The real quarbel-game against players speaking its protocol on raw sockets.
#include <sys/wait.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/json/stream_framer.hpp"
#include "internal/pong/pong.hpp"
#include "tests/support/harness.hpp"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The records the real client sends, byte for byte.
std::string Move(const char* paddle, float y) {
  return pong::Encode(pong::StateUpdate{std::string(paddle) + ".Pos",
                                        pong::Encode(pong::Vector{0, y}).value})
      .value;
}
std::string Concede(const char* winner) {
  return pong::Encode(pong::StateUpdate{"Winner", winner}).value;
}

// A player on a raw socket: sends bytes as given and splits what arrives into records.
class RawPlayer {
 public:
  // Connects and, unless it is empty, sends the opening text.
  explicit RawPlayer(std::string_view opening, Window window = Window::kSystem)
      : conn_(Dial("127.0.0.1:42069", window)) {
    if (!opening.empty()) Send(opening);
  }

  void Send(std::string_view bytes) { conn_.Write(bytes); }

  // The next record, or nullopt once the server has closed the connection (or on a timeout,
  // which is a failure).
  std::optional<pong::StateUpdate> Next(std::chrono::milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    while (records_.empty()) {
      if (conn_.ended()) return std::nullopt;
      const std::string arrived =
          conn_.ReadSome(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      if (arrived.empty()) return std::nullopt;
      framer_.Push(arrived, [this](std::string_view chunk) {
        pong::StateUpdate update;
        EXPECT_FALSE(pong::Decode(chunk, update)) << Printable(chunk);
        EXPECT_LE(chunk.size(), 512u);
        records_.push_back(std::move(update));
      });
    }
    pong::StateUpdate update = std::move(records_.front());
    records_.pop_front();
    return update;
  }

  // The state of the first "All" record that satisfies `wanted`.
  std::optional<pong::GameState> StateWhere(std::function<bool(const pong::GameState&)> wanted,
                                            std::chrono::milliseconds timeout = kWait) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      std::optional<pong::StateUpdate> update =
          Next(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!update) return std::nullopt;
      if (update->FieldPath != "All") continue;
      pong::GameState state;
      EXPECT_FALSE(pong::Decode(update->Value.value_or(""), state));
      if (wanted(state)) return state;
    }
    ADD_FAILURE() << "no such state within " << timeout.count() << " ms";
    return std::nullopt;
  }

  std::optional<pong::GameState> NextState() {
    return StateWhere([](const pong::GameState&) { return true; });
  }

  // Whether the server closes the connection within `timeout`, whatever records come first.
  bool ClosedWithin(std::chrono::milliseconds timeout = kWait) { return conn_.EndsWithin(timeout); }

  // Whether nothing at all arrives for `period`.
  bool QuietFor(std::chrono::milliseconds period) {
    return records_.empty() && conn_.QuietFor(period);
  }

  void Reset() { conn_.Reset(); }

 private:
  Connection conn_;
  json::StreamFramer framer_ = pong::RecordFramer();
  std::deque<pong::StateUpdate> records_;
};

// Every record until the server closes the connection.
std::vector<pong::StateUpdate> RecordsToTheEnd(RawPlayer& player) {
  std::vector<pong::StateUpdate> records;
  while (std::optional<pong::StateUpdate> update = player.Next()) records.push_back(*update);
  return records;
}

bool SameRecords(const std::vector<pong::StateUpdate>& a, const std::vector<pong::StateUpdate>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.FieldPath == y.FieldPath && x.Value == y.Value;
  });
}

// The next record is "Names" with `names` as its value.
void ExpectNames(RawPlayer& player, std::string_view names) {
  std::optional<pong::StateUpdate> update = player.Next();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->FieldPath, "Names");
  EXPECT_EQ(update->Value, names);
}

// A spectator that is refused: one "Message" with the reason, then the close.
void ExpectRefused(RawPlayer& spectator, std::string_view why) {
  std::optional<pong::StateUpdate> update = spectator.Next();
  ASSERT_TRUE(update);
  EXPECT_EQ(update->FieldPath, "Message");
  EXPECT_EQ(update->Value, why);
  EXPECT_FALSE(spectator.Next()) << "records after the refusal";
}

// What the first player of a game gets at once, before the other comes: its seat, the field
// as the match will begin, and whom it waits for.
void ExpectWaiting(RawPlayer& player) {
  std::optional<pong::StateUpdate> seat = player.Next();
  ASSERT_TRUE(seat);
  EXPECT_EQ(seat->FieldPath, "isPlayer1");
  EXPECT_EQ(seat->Value, std::string(1, '\1'));
  std::optional<pong::StateUpdate> field = player.Next();
  ASSERT_TRUE(field);
  ASSERT_EQ(field->FieldPath, "All");
  pong::GameState state;
  ASSERT_FALSE(pong::Decode(field->Value.value_or(""), state));
  EXPECT_EQ(state.Player1.Pos.X, -90);
  EXPECT_EQ(state.Player2.Pos.X, 90);
  EXPECT_EQ(state.Ball.Vel.X, 0);
  std::optional<pong::StateUpdate> message = player.Next();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->FieldPath, "Message");
  EXPECT_EQ(message->Value, "Waiting for the other player of this game to join");
}

std::string SeatOf(RawPlayer& player) {
  std::optional<pong::StateUpdate> first = player.Next();
  if (!first) return "none";
  EXPECT_EQ(first->FieldPath, "isPlayer1");
  return first->Value == std::string(1, '\1')   ? "Player1"
         : first->Value == std::string(1, '\0') ? "Player2"
                                                : "bad seat";
}

class GameServer : public E2eTest {
 protected:
  void StartServer(std::vector<std::string> flags = {}) {
    PtyOptions options{.argv = {QUARBEL_GAME_BIN}, .stderr_to_pipe = true};
    options.argv.insert(options.argv.end(), flags.begin(), flags.end());
    server_.emplace(options);
    server_->ReadStderrUntil("listening address=127.0.0.1:42069");
  }

  void Seated(RawPlayer& first, RawPlayer& second) {
    EXPECT_EQ(SeatOf(first), "Player1");
    EXPECT_EQ(SeatOf(second), "Player2");
  }

  void TearDown() override {
    if (!server_) return;
    // Whatever the test did, the server is still up.
    EXPECT_EQ(::waitpid(server_->pid(), nullptr, WNOHANG), 0) << Printable(server_->Stderr());
  }

  std::optional<PtyProcess> server_;
};

TEST_F(GameServer, PairsTheTwoPlayersOfAGameIdAndSendsBothTheState) {
  StartServer();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  server_->ReadStderrUntil("paired game=g1 player1=ann player2=bob\n");
  for (RawPlayer* player : {&ann, &bob}) {
    std::optional<pong::GameState> state = player->NextState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Player1.Pos.X, -90);
    EXPECT_EQ(state->Player2.Pos.X, 90);
    EXPECT_EQ(state->Player1.Size.Y, 10);
    ASSERT_TRUE(state->Score);
    EXPECT_EQ(*state->Score, (pong::ScoreTable{{"Player1", 0}, {"Player2", 0}}));
    EXPECT_EQ(state->Message, "First to 5 points");
    EXPECT_EQ(state->Winner, "");
  }
}

TEST_F(GameServer, KeepsGamesApartAndRefusesAThirdPlayer) {
  StartServer();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer eve("g2:eve");
  ExpectWaiting(eve);
  EXPECT_TRUE(ann.QuietFor(300ms));  // a different game id is no opponent
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  RawPlayer mallory("g1:mallory");
  EXPECT_TRUE(mallory.ClosedWithin());
  server_->ReadStderrUntil("refused");
  EXPECT_TRUE(ann.NextState());
  EXPECT_TRUE(eve.QuietFor(100ms));
}

TEST_F(GameServer, AppliesOnlyMovesOfTheSendersOwnPaddleClampedToTheField) {
  StartServer({"--paddle-speed", "10000"});  // no speed limit in the way of these moves
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  // Each writes its records back to back in one write, as clients may.
  ann.Send(Move("Player2", 30) + Move("Player1", 1));
  bob.Send(Move("Player2", -3) + Move("Player2", -80));
  auto both_moved = [](const pong::GameState& s) {
    return s.Player1.Pos.Y != 0 && s.Player2.Pos.Y != -3 && s.Player2.Pos.Y != 0;
  };
  for (RawPlayer* player : {&ann, &bob}) {
    std::optional<pong::GameState> state = player->StateWhere(both_moved);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->Player1.Pos.Y, 1);
    EXPECT_EQ(state->Player2.Pos.Y, -45);  // the paddle stays on the field
    EXPECT_EQ(state->Player1.Pos.X, -90);
  }
  server_->ReadStderrUntil("why=\"not the sender's to change\"");
}

TEST_F(GameServer, APaddleJumpIsCutToWhatThePaddleSpeedAllows) {
  StartServer({"--paddle-speed", "30", "--tick-rate", "10"});  // 3 units saved up at most
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  ann.Send(Move("Player1", 45));
  std::optional<pong::GameState> moved =
      ann.StateWhere([](const pong::GameState& s) { return s.Player1.Pos.Y != 0; });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Player1.Pos.Y, 3);
  // The rest of the jump is not kept for later: the paddle stays where the limit stopped it.
  for (int i = 0; i < 3; ++i) {
    std::optional<pong::GameState> later = ann.NextState();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->Player1.Pos.Y, 3);
  }
}

TEST_F(GameServer, APlayerNobodyJoinsIsToldWhyAndLetGo) {
  StartServer({"--pairing-timeout", "1"});
  const auto start = Clock::now();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  std::optional<pong::StateUpdate> last = ann.Next(3000ms);
  ASSERT_TRUE(last);
  EXPECT_GE(Clock::now() - start, 900ms);
  EXPECT_EQ(last->FieldPath, "Message");
  EXPECT_EQ(last->Value, "The other player did not join within 1 s, so this game is off");
  EXPECT_TRUE(ann.ClosedWithin());
  server_->ReadStderrUntil("released peer=");
  // The game id is free again: a new first player waits as before.
  RawPlayer bob("g1:bob");
  ExpectWaiting(bob);
}

TEST_F(GameServer, EndsTheMatchForBothWhenOneConcedes) {
  StartServer();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  ASSERT_TRUE(ann.NextState());
  bob.Send(Concede("Player1"));
  for (RawPlayer* player : {&ann, &bob}) {
    std::optional<pong::GameState> last =
        player->StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Winner, "Player1");
    EXPECT_EQ(last->Message, "bob concedes");
    EXPECT_FALSE(player->Next()) << "records after the last state";
  }
  server_->ReadStderrUntil("ended game=g1 winner=Player1");
  // The game id is free again.
  RawPlayer carol("g1:carol");
  ExpectWaiting(carol);
  RawPlayer dave("g1:dave");
  Seated(carol, dave);
}

TEST_F(GameServer, APlayerWhoVanishesForfeits) {
  StartServer();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  bob.Reset();
  std::optional<pong::GameState> last =
      ann.StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); });
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Winner, "Player1");
  EXPECT_EQ(last->Message, "bob left the game");
  EXPECT_TRUE(ann.ClosedWithin());
}

TEST_F(GameServer, TheTargetPointsWinTheMatch) {
  StartServer({"--points", "1"});
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  // Out of the ball's way, near opposite corners.
  ann.Send(Move("Player1", -45));
  bob.Send(Move("Player2", 45));
  std::optional<pong::GameState> last =
      ann.StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); }, 20s);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Message, (last->Winner == "Player1" ? "ann" : "bob") + std::string(" wins 1-0"));
  EXPECT_EQ(last->Score->at(last->Winner), 1);
  EXPECT_TRUE(ann.ClosedWithin());
}

TEST_F(GameServer, SurvivesGarbageOversizeAndAbruptEndsAndServesTheNextGame) {
  StartServer();
  {
    RawPlayer no_colon("no colon here{}");
    EXPECT_TRUE(no_colon.ClosedWithin());
    RawPlayer endless(std::string(300, 'x'));
    EXPECT_TRUE(endless.ClosedWithin());
    for (const char* opening : {"g1:", "g1:a:b", "g1::Watch"}) {
      RawPlayer no_name(opening);  // neither a player's name nor a spectator
      EXPECT_TRUE(no_name.ClosedWithin()) << opening;
    }
    server_->ReadStderrUntil("why=\"bad opening text: a name must not hold :\"");
    RawPlayer gone_early("g7");
    gone_early.Reset();
    RawPlayer waiting_then_gone("g8:zed");
    waiting_then_gone.Reset();
    // Gone once the server has seen it go, before the next players of its game come.
    server_->ReadStderrUntil("game=g8 user=zed why=");
  }
  {
    // Garbage from a playing client: it is dropped after a few bad records, and loses.
    RawPlayer ann("g1:ann");
    ExpectWaiting(ann);
    RawPlayer bob("g1:bob");
    Seated(ann, bob);
    const struct {
      std::string bytes;
      const char* why;
    } faults[] = {
        {"{\"FieldPath\":" + std::string(600, ' ') + "\"x\"}", "\"record too long\""},
        {"]]]", "\"not a record\""},
        {R"({"FieldPath":"Player2.Pos","Value":"!!"})", "\"not a record\""},
        {R"({"FieldPath":"Ball","Value":null})", "\"unknown field path\""},
        {Concede("Player2"), "\"not the sender's to change\""},  // no one declares itself winner
    };
    for (const auto& fault : faults) {
      bob.Send(fault.bytes);
      server_->ReadStderrUntil(std::string("why=") + fault.why + "\n");
    }
    EXPECT_TRUE(bob.ClosedWithin());
    std::optional<pong::GameState> last =
        ann.StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); });
    ASSERT_TRUE(last);
    EXPECT_EQ(last->Winner, "Player1");
    server_->ReadStderrUntil("why=\"too many bad records\"");
  }
  {
    RawPlayer ann("g8:ann");  // the vanished waiting player left no trace
    ExpectWaiting(ann);
    RawPlayer bob("g8:bob");
    Seated(ann, bob);
    ann.Reset();
    EXPECT_TRUE(bob.ClosedWithin());
  }
  RawPlayer carol("g9:carol");
  ExpectWaiting(carol);
  RawPlayer dave("g9:dave");
  Seated(carol, dave);
  EXPECT_TRUE(dave.NextState());
}

TEST_F(GameServer, DropsAPlayerWhoDoesNotReadWithoutSlowingOtherMatches) {
  StartServer({"--tick-rate", "1000"});
  RawPlayer stuck("g1:stuck", Window::kNarrow);
  RawPlayer reader("g1:reader");
  RawPlayer ann("g2:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g2:bob");
  Seated(ann, bob);
  EXPECT_EQ(SeatOf(reader), "Player2");
  // Never reads: its buffers and then its queue fill, and it is dropped; its opponent wins.
  std::optional<pong::GameState> last =
      reader.StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); }, 20s);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Message, "stuck left the game");
  server_->ReadStderrUntil("why=\"not reading its records\"");
  // The other match has gone on all the while.
  std::optional<pong::GameState> state = bob.NextState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Winner, "");
}

TEST_F(GameServer, ClosesAConnectionWhoseOpeningTextNeverCompletes) {
  StartServer();
  RawPlayer silent("g1");  // no ":" ever comes
  EXPECT_FALSE(silent.ClosedWithin(8s));
  EXPECT_TRUE(silent.ClosedWithin(4s));
  server_->ReadStderrUntil("why=\"no opening text within 10 s\"");
}

TEST_F(GameServer, ASpectatorGetsTheWholeStateAndTheNamesThenEveryRecordThePlayersGet) {
  StartServer();
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  for (RawPlayer* player : {&ann, &bob})
    ExpectNames(*player, R"({"Player1":"ann","Player2":"bob"})");
  ASSERT_TRUE(ann.NextState());

  RawPlayer watcher("g1::watch");
  std::optional<pong::StateUpdate> first = watcher.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FieldPath, "All");
  ExpectNames(watcher, R"({"Player1":"ann","Player2":"bob"})");
  server_->ReadStderrUntil(" game=g1 spectators=1\n");

  // What a spectator sends changes nothing: ann's own move is the only one that counts.
  watcher.Send(Move("Player1", 40) + Move("Player2", 40) + Concede("Player2"));
  ann.Send(Move("Player1", 8));  // within what the paddle speed allows at once
  std::optional<pong::GameState> moved =
      watcher.StateWhere([](const pong::GameState& s) { return s.Player1.Pos.Y == 8; });
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Player2.Pos.Y, 0);
  EXPECT_EQ(moved->Winner, "");

  bob.Send(Concede("Player1"));
  const std::vector<pong::StateUpdate> to_ann = RecordsToTheEnd(ann);
  const std::vector<pong::StateUpdate> to_watcher = RecordsToTheEnd(watcher);
  ASSERT_FALSE(to_watcher.empty());
  ASSERT_GE(to_ann.size(), to_watcher.size());
  EXPECT_TRUE(SameRecords(
      to_watcher, {to_ann.end() - static_cast<std::ptrdiff_t>(to_watcher.size()), to_ann.end()}))
      << "the spectator's records after the move are not the last " << to_watcher.size()
      << " of ann's";
  pong::GameState last;
  ASSERT_FALSE(pong::Decode(to_watcher.back().Value.value_or(""), last));
  EXPECT_EQ(last.Winner, "Player1");
  EXPECT_EQ(last.Message, "bob concedes");
}

TEST_F(GameServer, RefusesASpectatorWithoutAMatchOrBeyondTheBoundAndDropsOneThatFloods) {
  StartServer({"--max-spectators", "2"});
  RawPlayer ann("g1:ann");
  RawPlayer early("g1::watch");  // ann still waits for an opponent
  ExpectRefused(early, "no match is running for that game id");
  RawPlayer elsewhere("g2::watch");
  ExpectRefused(elsewhere, "no match is running for that game id");

  ExpectWaiting(ann);  // dialled before the refusals above, she is the one who waits
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  RawPlayer one("g1::watch");
  RawPlayer two("g1::watch");
  for (RawPlayer* spectator : {&one, &two}) {
    std::optional<pong::StateUpdate> first = spectator->Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->FieldPath, "All");
  }
  RawPlayer three("g1::watch");
  ExpectRefused(three, "this match has too many spectators");
  server_->ReadStderrUntil("spectator refused");

  // A spectator that goes frees its place.
  one.Reset();
  server_->ReadStderrUntil("spectator left");
  RawPlayer four("g1::watch");
  std::optional<pong::StateUpdate> first = four.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FieldPath, "All");
  // One that floods is dropped.
  four.Send(std::string(5000, 'x'));
  EXPECT_TRUE(four.ClosedWithin());
  server_->ReadStderrUntil("why=\"sends too much\"");
  std::optional<pong::GameState> state = ann.NextState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Winner, "");
}

TEST_F(GameServer, DropsASpectatorThatDoesNotReadWhileThePlayersGetEveryTick) {
  constexpr int kTickRate = 200;
  StartServer({"--tick-rate", std::to_string(kTickRate), "--max-spectators", "1"});
  RawPlayer ann("g1:ann");
  ExpectWaiting(ann);
  RawPlayer bob("g1:bob");
  Seated(ann, bob);
  for (RawPlayer* player : {&ann, &bob})
    ExpectNames(*player, R"({"Player1":"ann","Player2":"bob"})");
  RawPlayer stalled("g1::watch", Window::kNarrow);  // never reads
  server_->ReadStderrUntil(" game=g1 spectators=1\n");

  // The players read on while the spectator's buffers and then its queue fill.
  const auto start = Clock::now();
  auto last_arrival = start;
  Clock::duration longest_gap{};
  int states = 0;
  while (server_->Stderr().find("spectator dropped") == std::string::npos) {
    ASSERT_LT(Clock::now() - start, std::chrono::seconds(20)) << "the spectator was not dropped";
    for (RawPlayer* player : {&ann, &bob}) {
      std::optional<pong::StateUpdate> update = player->Next();
      ASSERT_TRUE(update);
      EXPECT_EQ(update->FieldPath, "All");
    }
    const auto now = Clock::now();
    longest_gap = std::max(longest_gap, now - last_arrival);
    last_arrival = now;
    ++states;
  }
  server_->ReadStderrUntil("why=\"not reading its records\"");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A write that waited for the spectator would stop the ticks for as long as it stalls.
  EXPECT_GE(states, seconds * kTickRate / 2) << "in " << seconds << " s";
  EXPECT_LT(longest_gap, 250ms);

  // The match goes on, and the place is free again.
  RawPlayer next("g1::watch");
  std::optional<pong::StateUpdate> first = next.Next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->FieldPath, "All");
  std::optional<pong::GameState> state = bob.NextState();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->Winner, "");
}

TEST_F(GameServer, MatchesOnSeveralThreadsArePlayedToTheEndAndWatchedThere) {
  StartServer({"--threads", "3"});
  constexpr int kGames = 6;  // two on each thread
  std::vector<std::unique_ptr<RawPlayer>> player1, player2, watcher;
  for (int g = 0; g < kGames; ++g) {
    const std::string id = "g" + std::to_string(g);
    player1.push_back(std::make_unique<RawPlayer>(id + ":ann" + std::to_string(g)));
    ExpectWaiting(*player1.back());
    player2.push_back(std::make_unique<RawPlayer>(id + ":bob" + std::to_string(g)));
    Seated(*player1.back(), *player2.back());
  }
  for (int g = 0; g < kGames; ++g) {
    const std::string id = "g" + std::to_string(g);
    watcher.push_back(std::make_unique<RawPlayer>(id + "::watch"));
    std::optional<pong::StateUpdate> first = watcher.back()->Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->FieldPath, "All");
    ExpectNames(*watcher.back(), R"({"Player1":"ann)" + std::to_string(g) + R"(","Player2":"bob)" +
                                     std::to_string(g) + R"("})");
  }
  // Player2 concedes the even games, Player1 the odd ones.
  for (std::size_t g = 0; g < kGames; ++g) {
    if (g % 2 == 0) {
      player2[g]->Send(Concede("Player1"));
    } else {
      player1[g]->Send(Concede("Player2"));
    }
  }
  for (std::size_t g = 0; g < kGames; ++g) {
    SCOPED_TRACE("g" + std::to_string(g));
    const std::string winner = g % 2 == 0 ? "Player1" : "Player2";
    for (RawPlayer* seen : {player1[g].get(), player2[g].get(), watcher[g].get()}) {
      std::optional<pong::GameState> last =
          seen->StateWhere([](const pong::GameState& s) { return !s.Winner.empty(); });
      ASSERT_TRUE(last);
      EXPECT_EQ(last->Winner, winner);
      EXPECT_FALSE(seen->Next()) << "records after the last state";
    }
  }
  // Each result reaches the log, in whatever order the threads finish.
  const auto deadline = Clock::now() + kWait;
  auto all_ended = [&] {
    for (int g = 0; g < kGames; ++g) {
      const std::string line = "ended game=g" + std::to_string(g) +
                               " winner=" + (g % 2 == 0 ? "Player1" : "Player2") + " ";
      if (server_->Stderr().find(line) == std::string::npos) return false;
    }
    return true;
  };
  while (!all_ended() && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(all_ended()) << Printable(server_->Stderr());
  // Every game id is free again.
  for (int g = 0; g < kGames; ++g) {
    RawPlayer carol("g" + std::to_string(g) + ":carol");
    ExpectWaiting(carol);
    RawPlayer dave("g" + std::to_string(g) + ":dave");
    Seated(carol, dave);
  }
}

TEST_F(GameServer, StopsOnSigtermWhileEveryThreadRunsMatches) {
  StartServer({"--threads", "4"});
  std::vector<std::unique_ptr<RawPlayer>> connections;
  for (int g = 0; g < 8; ++g) {
    const std::string id = "g" + std::to_string(g);
    RawPlayer& ann = *connections.emplace_back(std::make_unique<RawPlayer>(id + ":ann"));
    ExpectWaiting(ann);
    RawPlayer& bob = *connections.emplace_back(std::make_unique<RawPlayer>(id + ":bob"));
    Seated(ann, bob);
    ASSERT_TRUE(ann.NextState());
  }
  RawPlayer& watcher = *connections.emplace_back(std::make_unique<RawPlayer>("g0::watch"));
  ASSERT_TRUE(watcher.NextState());
  RawPlayer& waiting = *connections.emplace_back(std::make_unique<RawPlayer>("g9:eve"));
  ExpectWaiting(waiting);
  connections.push_back(std::make_unique<RawPlayer>("g10"));  // its opening text unfinished

  server_->Kill(SIGTERM);
  EXPECT_EQ(server_->Wait(), ExitStatus::Exited(0));
  EXPECT_NE(server_->Stderr().find("msg=stopping signal=TERM\n"), std::string::npos)
      << Printable(server_->Stderr());
  for (const auto& connection : connections) EXPECT_TRUE(connection->ClosedWithin());
  server_.reset();  // it has ended, as it should
}

// A server that starts keeps its records in the test's own folder, never in the home of
// whoever runs the tests, where another build's newer records would refuse it.
class GameServerStart : public E2eTest {};

TEST_F(GameServerStart, ABadFlagOrAPortInUseEndsItAndSaysWhy) {
  TestServer squatter("127.0.0.1:42069");
  ASSERT_TRUE(squatter.listening());
  const struct {
    std::vector<std::string> flags;
    ExitStatus status;
    std::string message;
  } cases[] = {
      {{"--points", "many"},
       ExitStatus::Exited(2),
       "quarbel-game: bad --points \"many\": not a whole number from 1 to 1000; try --help\n"},
      {{},
       ExitStatus::Exited(1),
       "level=error msg=\"cannot listen\" address=127.0.0.1:42069 error=\"Address already in "
       "use\"\n"},
  };
  for (const auto& c : cases) {
    PtyOptions options{.argv = {QUARBEL_GAME_BIN}, .stderr_to_pipe = true};
    options.argv.insert(options.argv.end(), c.flags.begin(), c.flags.end());
    PtyProcess server(options);
    EXPECT_EQ(server.Wait(), c.status);
    std::string message = server.Stderr();
    if (message.starts_with("time=")) message.erase(0, message.find(' ') + 1);  // it varies
    EXPECT_EQ(message, c.message);
  }
}

}  // namespace
}  // namespace e2e
