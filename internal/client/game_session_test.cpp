/*
 * Feeds a GameSession encoded server records and raw key chunks, then checks its state, its
 * drawings, its debug lines and what it puts on its channels. Two tables hold most of the cases,
 * with a fresh session for each row. Server rows start from one full base state, and the expected
 * result is that base with the row's own change applied, so a field lost by accident fails the
 * comparison. Key rows run the handler on its own thread while a test writer and the calling
 * thread take what comes out.
 */
#include "internal/client/game_session.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/pong/pong.hpp"
#include "internal/renderer/renderer.hpp"
#include "internal/support/debug_log.hpp"
#include "tests/support/fd_capture.hpp"

namespace client {
namespace {

using namespace std::chrono_literals;
using test_support::FdCapture;
using test_support::LogLines;

std::string Record(std::string_view path, std::optional<std::string> value) {
  auto encoded = pong::Encode(pong::StateUpdate{std::string(path), std::move(value)});
  EXPECT_FALSE(encoded.error) << encoded.error.Text();
  return encoded.value;
}

// States are compared as encoded text, so one check covers many fields and a failure prints both
// sides. isPlayer1 is outside GameState and needs its own check.
std::string Json(const pong::GameState& state) {
  auto encoded = pong::Encode(state);
  EXPECT_FALSE(encoded.error) << encoded.error.Text();
  return encoded.value;
}

// No field here is empty or zero, so a handler that resets a field, or fails to, gives a different
// text.
constexpr std::string_view kBaseJson = R"({"Message":"m","Winner":"w","Score":{"a":1},)"
                                       R"("Player1":{"Pos":{"X":-90,"Y":3},"Size":{"X":2,"Y":10}},)"
                                       R"("Player2":{"Pos":{"X":90,"Y":-4},"Size":{"X":2,"Y":10}},)"
                                       R"("Ball":{"Pos":{"X":1,"Y":2},"Vel":{"X":3,"Y":4}}})";

pong::GameState BaseState() {
  pong::GameState state;
  EXPECT_FALSE(pong::Decode(kBaseJson, state));
  return state;
}

// A session whose drawings are kept instead of reaching the terminal.
struct Recorded {
  // Declared before session because the render callback writes here: members are destroyed in
  // reverse order, so the vector outlives the session. The callback holds this, so a Recorded must
  // stay where it was built.
  std::vector<pong::GameState> drawn;
  GameSession session{[this](const pong::GameState& s) { drawn.push_back(s); }};
};

class GameSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { support::debug_log::Enable(); }
};

struct UpdateCase {
  std::string name;
  std::string chunk;
  std::function<void(pong::GameState&)> change;  // what the chunk does to the base state
  // False where a failed decode leaves the state untouched and the handler skips the drawing. A
  // failed Player1, Player2 or Ball decode still draws.
  bool drawn = true;
  // Exact debug entries; one that ends in "=" is followed by the decoder's own error text.
  std::vector<std::string> debug = {};
  bool player1_before = false;
  bool player1_after = false;
};

TEST_F(GameSessionTest, StateUpdateHandlerAppliesEachRowAndDraws) {
  auto unchanged = [](pong::GameState&) {};
  auto score = [](std::initializer_list<std::pair<const std::string, std::int64_t>> entries) {
    return std::make_shared<const pong::ScoreTable>(entries);
  };
  const std::vector<UpdateCase> cases = {
      {"message", Record("Message", "hello"), [](auto& s) { s.Message = "hello"; }},
      {"message with more path", Record("Message.a.b", "hi"), [](auto& s) { s.Message = "hi"; }},
      {"message absent value", Record("Message", std::nullopt), [](auto& s) { s.Message = ""; }},
      {"winner", Record("Winner", "Player1"), [](auto& s) { s.Winner = "Player1"; }},
      {"score replaced, not merged", Record("Score", R"({"b":2,"c":-3})"),
       [&](auto& s) {
         // The base table {"a":1} is gone rather than merged: just b = 2 and c = -3 remain.
         s.Score = score({{"b", 2}, {"c", -3}});
       }},
      {"score null is no table", Record("Score", "null"), [](auto& s) { s.Score = nullptr; }},
      {"score with a fraction",
       Record("Score", R"({"a":1.5})"),
       unchanged,
       false,
       {"DEBUG error unmarshalling score update"}},
      {"score not json",
       Record("Score", "{"),
       unchanged,
       false,
       {"DEBUG error unmarshalling score update"}},
      {"player1 replaced whole", Record("Player1", R"({"Pos":{"X":5,"Y":6}})"),
       [](auto& s) {
         // Size falls from the base's {2, 10} to {0, 0} because the record leaves it out: the new
         // player starts from an empty value, not from the old one.
         s.Player1 = pong::Player{{}, {5, 6}, {0, 0}};
       }},
      {"player1 path ignores the rest", Record("Player1.Pos", R"({"X":0,"Y":1})"),
       [](auto& s) { s.Player1 = pong::Player{}; }},
      {"player1 keeps what decoded",
       Record("Player1", R"({"Pos":{"X":"a","Y":7}})"),
       [](auto& s) {
         // "a" is no number, so X stays at 0, but decoding goes on to Y = 7. The partial result is
         // stored and drawn as well as logged.
         s.Player1 = pong::Player{{}, {0, 7}, {0, 0}};
       },
       true,
       {"DEBUG error unmarshalling player1 update"}},
      {"player1 not json",
       Record("Player1", "zz"),
       [](auto& s) { s.Player1 = pong::Player{}; },
       true,
       {"DEBUG error unmarshalling player1 update"}},
      {"player2 replaced whole", Record("Player2", R"({"size":{"x":1,"y":2}})"),
       [](auto& s) {
         // The keys are lower case here and still match Size, X and Y, unlike the FieldPath, where
         // "message" does nothing.
         s.Player2 = pong::Player{{}, {0, 0}, {1, 2}};
       }},
      {"player2 not json",
       Record("Player2", std::nullopt),
       [](auto& s) { s.Player2 = pong::Player{}; },
       true,
       {"DEBUG error unmarshalling player2 update"}},
      {"ball replaced whole", Record("Ball", R"({"Vel":{"X":-1,"Y":0.5}})"),
       [](auto& s) {
         s.Ball = pong::Ball{{0, 0}, {-1, 0.5}};
       }},
      {"ball keeps what decoded",
       Record("Ball", R"({"Pos":{"X":1,"Y":1},"Vel":"fast"})"),
       [](auto& s) {
         s.Ball = pong::Ball{{1, 1}, {0, 0}};
       },
       true,
       {"DEBUG error unmarshalling ball update"}},
      {"all replaces everything",
       Record("All", R"({"Message":"go","Player2":{"Pos":{"X":90,"Y":12.5}}})"),
       [](auto& s) {
         // Starts from an empty state, so Winner, Score, Player1 and Ball from the base are
         // cleared too. A failed All record, in the rows below, changes nothing.
         s = pong::GameState{};
         s.Message = "go";
         s.Player2.Pos = {90, 12.5};
       }},
      {"all not json",
       Record("All", "nope"),
       unchanged,
       false,
       {"DEBUG error unmarshalling whole state update"}},
      {"all with a type error",
       Record("All", R"({"Message":5})"),
       unchanged,
       false,
       {"DEBUG error unmarshalling whole state update"}},
      {"isPlayer1 set",
       Record("isPlayer1", std::string("\x01", 1)),
       unchanged,
       true,
       {},
       false,
       true},
      {"isPlayer1 any non-zero byte", Record("isPlayer1", "0"), unchanged, true, {}, false, true},
      {"isPlayer1 zero", Record("isPlayer1", std::string("\0", 1)), unchanged},
      {"isPlayer1 empty", Record("isPlayer1", ""), unchanged},
      {"isPlayer1 never set back",
       Record("isPlayer1", std::string("\0", 1)),
       unchanged,
       true,
       {},
       true,
       true},
      {"empty path", Record("", "x"), unchanged},
      {"path starting with a dot", Record(".Message", "x"), unchanged},
      {"path matched with case", Record("message", "x"), unchanged},
      {"unknown path", Record("Bogus", "x"), unchanged},
      {"chunk not json",
       "{not json",
       [](auto& s) { s.Message = "An error has occured "; },
       true,
       {"DEBUG error unmarshalling server json \"Unmarshal error\"="}},
      {"two records in one chunk",
       Record("Winner", "a") + Record("Winner", "b"),
       [](auto& s) { s.Message = "An error has occured "; },
       true,
       {"DEBUG error unmarshalling server json \"Unmarshal error\"="}},
  };
  for (const UpdateCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r;
    r.session.stateUpdateHandler(Record("All", std::string(kBaseJson)));
    // The literal "\x01" converts to a one-byte string. A zero byte needs an explicit length, as
    // in the rows above, or the string would be empty.
    if (c.player1_before) r.session.stateUpdateHandler(Record("isPlayer1", "\x01"));
    r.drawn.clear();

    FdCapture err(STDERR_FILENO);
    r.session.stateUpdateHandler(c.chunk);
    const std::vector<std::string> lines = LogLines(err.Finish());

    pong::GameState expected = BaseState();
    c.change(expected);
    const GameSession::Snapshot now = r.session.Current();
    EXPECT_EQ(Json(now.state), Json(expected));
    EXPECT_EQ(now.isPlayer1, c.player1_after);
    // ASSERT, because drawn[0] is read next; a wrong count ends the whole test, not just this row.
    ASSERT_EQ(r.drawn.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_EQ(Json(r.drawn[0]), Json(expected));
    }
    ASSERT_EQ(lines.size(), c.debug.size()) << ::testing::PrintToString(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The decoder's wording is left open, but the line must be longer than the prefix, so an
      // empty error text fails.
      if (c.debug[i].ends_with('=')) {
        EXPECT_TRUE(lines[i].starts_with(c.debug[i]) && lines[i].size() > c.debug[i].size())
            << lines[i];
      } else {
        EXPECT_EQ(lines[i], c.debug[i]);
      }
    }
  }
}

TEST_F(GameSessionTest, StateUpdateHandlerDrawsTheTerminalBytes) {
  GameSession session(renderer::Render);
  FdCapture out(STDOUT_FILENO);
  session.stateUpdateHandler(Record("All", std::string(kBaseJson)));
  session.stateUpdateHandler(Record("Player2", R"({"Pos":{"X":1000000,"Y":0.00001}})"));
  // The literals are split after \x1b because a hex escape takes every hex digit that follows, and
  // c is one. The second frame still shows Player 1 at -90 3, as the Player2 record leaves it
  // alone.
  EXPECT_EQ(out.Finish(),
            "\x1b"
            "cPlayer 1 -90 3\nPlayer 2 90 -4\n"
            "\x1b"
            "cPlayer 1 -90 3\nPlayer 2 1e+06 1e-05\n");
}

// What one key press did: the records the writer took and the quit signal, in the order
// they came ("record FieldPath Value" / "quit").
struct Press {
  std::vector<std::string> events;
  pong::GameState state;
};

// Presses `chunk` with a writer that takes every record at once and reports the quit
// record's write as done.
Press PressKey(GameSession& session, std::string_view chunk) {
  std::mutex mu;
  Press press;
  auto note = [&](std::string event) {
    std::lock_guard lock(mu);
    press.events.push_back(std::move(event));
  };
  std::thread writer([&] {
    for (;;) {
      pong::StateUpdate update = session.egress.Take();
      // Take waits without a limit, so this made-up path is how the thread is told to end.
      if (update.FieldPath == "stop writer") return;
      note("record " + update.FieldPath + " " + update.Value.value_or("<null>"));
      // Sent after the record is noted. The session waits for this word before it signals quit,
      // which fixes the order of the two events.
      if (update.FieldPath == kQuitPath) session.quitWritten.Send(1);
    }
  });
  std::atomic<bool> done{false};
  // Runs apart from the caller because quit has no buffer: the signal has to be taken while the
  // handler is still running.
  std::thread keyboard([&] {
    session.handleGameInput(chunk);
    done = true;
  });
  while (!done) {
    if (session.quit.TakeFor(5ms)) note("quit");
  }
  keyboard.join();
  // Sent after the handler has ended, so it can't overtake a record of this key press.
  session.egress.Send(pong::StateUpdate{"stop writer", std::nullopt});
  writer.join();
  press.state = session.Current().state;
  return press;
}

struct KeyCase {
  std::string name;
  std::string chunk;
  bool player1;
  std::vector<std::string> events;
  float player1_y;  // from 0
  float player2_y;  // from 3
};

TEST_F(GameSessionTest, HandleGameInputActsOnEachKey) {
  const std::vector<KeyCase> cases = {
      {"w moves player2 up", "w", false, {R"(record Player2.Pos {"X":0,"Y":4})"}, 0, 4},
      {"w moves player1 up", "w", true, {R"(record Player1.Pos {"X":0,"Y":1})"}, 1, 3},
      {"s moves down", "s", true, {R"(record Player1.Pos {"X":0,"Y":-1})"}, -1, 3},
      {"up arrow", "\x1b[A", false, {R"(record Player2.Pos {"X":0,"Y":4})"}, 0, 4},
      {"down arrow", "\x1b[B", false, {R"(record Player2.Pos {"X":0,"Y":2})"}, 0, 2},
      {"third byte decides after ESC",
       "\x1bOA",
       true,
       {R"(record Player1.Pos {"X":0,"Y":1})"},
       1,
       3},
      {"only the first key counts", "ws", true, {R"(record Player1.Pos {"X":0,"Y":1})"}, 1, 3},
      {"q concedes to player2", "q", true, {"record Winner Player2", "quit"}, 0, 3},
      {"q concedes to player1", "qw", false, {"record Winner Player1", "quit"}, 0, 3},
      {"capital W", "W", true, {}, 0, 3},
      {"ESC alone", "\x1b", true, {}, 0, 3},
      {"ESC then A",
       "\x1b"
       "A",
       true,
       {},
       0,
       3},
      {"right arrow", "\x1b[C", true, {}, 0, 3},
      {"other key", "x", true, {}, 0, 3},
      {"empty chunk", "", true, {}, 0, 3},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded r;
    // Different starting heights, 0 and 3, show which paddle moved: "w" gives 1 for player 1 but 4
    // for player 2.
    r.session.stateUpdateHandler(Record("Player2", R"({"Pos":{"X":90,"Y":3}})"));
    if (c.player1) r.session.stateUpdateHandler(Record("isPlayer1", "\x01"));
    r.drawn.clear();

    const Press press = PressKey(r.session, c.chunk);
    EXPECT_EQ(press.events, c.events);
    EXPECT_EQ(press.state.Player1.Pos.Y, c.player1_y);
    EXPECT_EQ(press.state.Player2.Pos.Y, c.player2_y);
    // The movement record carries X 0, yet the local paddle keeps X 90.
    EXPECT_EQ(press.state.Player2.Pos.X, 90);
    EXPECT_TRUE(r.drawn.empty()) << "a key press draws nothing";
  }
}

TEST_F(GameSessionTest, PaddleHasNoBound) {
  Recorded r;
  // isPlayer1 is false by default, so "s" moves Player2: 52 steps of 1 from 0 end at -52 with no
  // clamp.
  for (int i = 0; i < 52; ++i) PressKey(r.session, "s");
  EXPECT_EQ(r.session.Current().state.Player2.Pos.Y, -52);
}

}  // namespace
}  // namespace client
