/*
 * Keeps one game's local state and changes it from two sides, the server's records and the
 * player's keys. A record is decoded, applied under the mutex and drawn from a copy after the lock
 * is released. A movement key changes the own paddle under the same mutex and then hands a record
 * to the writer through egress, without drawing. The quit key hands over a last record within
 * bounded waits and then signals the end of the game.
 */
#include "internal/client/game_session.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "internal/pong/pong.hpp"
#include "internal/support/debug_log.hpp"

namespace client {
namespace {

namespace debug_log = support::debug_log;

constexpr char kEscape = 0x1b;
constexpr float kPaddleStep = 1;  // units of Y per key press

// Stands in for a chunk that is not one record; the text ends with a space.
pong::StateUpdate ReplacementRecord() {
  return pong::StateUpdate{"Message", std::string("An error has occured ")};
}

// Without a dot, find returns npos and the whole path is kept: "Player1.Pos" gives "Player1",
// "Ball" gives "Ball".
std::string_view FirstComponent(std::string_view path) {
  return path.substr(0, path.find('.'));
}

// A record of a part that is replaced whole, even by what a faulty value left in it.
template <class Part>
Part DecodePart(std::string_view value, std::string_view failure) {
  Part part;
  if (pong::Decode(value, part)) debug_log::Debug(failure);
  return part;
}

enum class Key { kNone, kUp, kDown, kQuit };

// The first byte decides; for ESC the third byte too. Further bytes are ignored.
Key KeyOf(std::string_view chunk) {
  if (chunk.empty()) return Key::kNone;
  switch (chunk[0]) {
    case 'w':
      return Key::kUp;
    case 's':
      return Key::kDown;
    case 'q':
      return Key::kQuit;
    case kEscape:
      // Guards the read of chunk[2]. The up arrow arrives as ESC [ A; the middle byte is not
      // looked at, so ESC O A counts as well.
      if (chunk.size() < 3) return Key::kNone;
      if (chunk[2] == 'A') return Key::kUp;
      if (chunk[2] == 'B') return Key::kDown;
      return Key::kNone;
    default:
      return Key::kNone;
  }
}

}  // namespace

// Shares KeyOf with handleGameInput, so the keyboard reader waits for a quit exactly when the
// handler will begin one. Only the first byte counts: "qw" quits, "wq" moves up.
bool IsQuitKey(std::string_view chunk) {
  return KeyOf(chunk) == Key::kQuit;
}

GameSession::GameSession(RenderFn render) : render_(std::move(render)) {}

// Both values are copied under one lock, so the state and the player's side belong to the same
// moment.
GameSession::Snapshot GameSession::Current() {
  std::lock_guard lock(mu_);
  return {state, isPlayer1};
}

// A chunk that does not decode is logged and still leads to a drawing, with the replacement text
// as the message.
void GameSession::stateUpdateHandler(std::string_view chunk) {
  pong::StateUpdate update;
  if (support::Error err = pong::Decode(chunk, update)) {
    debug_log::Debug("error unmarshalling server json",
                     {debug_log::Text("Unmarshal error", err.Text())});
    update = ReplacementRecord();
  }
  Apply(update);
}

void GameSession::Apply(const pong::StateUpdate& update) {
  // A missing value is treated as an empty one. The view points into `update`, which outlives the
  // call.
  const std::string_view value = update.Value ? std::string_view(*update.Value) : "";
  const std::string_view head = FirstComponent(update.FieldPath);

  // Values are decoded before the lock is taken; only the change itself holds it.
  std::unique_lock lock(mu_, std::defer_lock);
  if (head == "All") {
    // Decoded into a fresh object, so a failure returns with the state untouched and nothing
    // drawn; the score branch does the same, unlike the player and ball branches.
    pong::GameState whole;
    if (pong::Decode(value, whole)) {
      debug_log::Debug("error unmarshalling whole state update");
      return;
    }
    lock.lock();
    state = std::move(whole);
  } else if (head == "Message") {
    lock.lock();
    state.Message.assign(value);
  } else if (head == "Winner") {
    lock.lock();
    state.Winner.assign(value);
  } else if (head == "Score") {
    std::shared_ptr<const pong::ScoreTable> table;
    if (pong::Decode(value, table)) {
      debug_log::Debug("error unmarshalling score update");
      return;
    }
    lock.lock();
    state.Score = std::move(table);
  } else if (head == "Player1") {
    pong::Player player = DecodePart<pong::Player>(value, "error unmarshalling player1 update");
    lock.lock();
    state.Player1 = std::move(player);
  } else if (head == "Player2") {
    pong::Player player = DecodePart<pong::Player>(value, "error unmarshalling player2 update");
    lock.lock();
    state.Player2 = std::move(player);
  } else if (head == "Ball") {
    pong::Ball ball = DecodePart<pong::Ball>(value, "error unmarshalling ball update");
    lock.lock();
    state.Ball = ball;
  } else if (head == "isPlayer1") {
    lock.lock();
    // The raw byte is tested, not a digit: the character '0' is 0x30 and would count as true.
    if (!value.empty() && value[0] != 0) isPlayer1 = true;  // never set back to false
  } else {
    lock.lock();  // an unknown part changes nothing but is still drawn
  }
  // Copied under the lock but drawn after it is released, so a slow drawing does not hold up a key
  // press and `render_` may itself call Current().
  const pong::GameState copy = state;
  lock.unlock();
  render_(copy);
}

void GameSession::handleGameInput(std::string_view chunk) {
  switch (KeyOf(chunk)) {
    case Key::kUp:
      return Move(true);
    case Key::kDown:
      return Move(false);
    case Key::kQuit:
      return Quit();
    case Key::kNone:
      return;
  }
}

pong::StateUpdate GameSession::MoveRecord(bool up) {
  bool own_is_player1;
  float y;
  {
    std::lock_guard lock(mu_);
    own_is_player1 = isPlayer1;
    pong::Player& own = isPlayer1 ? state.Player1 : state.Player2;
    // Up adds to Y: from 0 one up key gives 1, and the record then carries {"X":0,"Y":1}.
    own.Pos.Y += up ? kPaddleStep : -kPaddleStep;
    y = own.Pos.Y;
  }
  // Starts without a value; if the encoding fails, the record is returned that way.
  pong::StateUpdate record{own_is_player1 ? "Player1.Pos" : "Player2.Pos", std::nullopt};
  support::Result<std::string> encoded = pong::Encode(pong::Vector{0, y});
  if (encoded.error) {
    debug_log::Debug(up && !own_is_player1 ? "error marshalling Player2 movement"
                                           : "error marshalling player movement",
                     {debug_log::Text("error", encoded.error.Text())});
  } else {
    record.Value = std::move(encoded.value);
  }
  return record;
}

void GameSession::Move(bool up) {
  egress.Send(MoveRecord(up));
}

pong::StateUpdate GameSession::QuitRecord() {
  std::lock_guard lock(mu_);
  return {std::string(kQuitPath), isPlayer1 ? "Player2" : "Player1"};
}

// The order matters: quitBegun releases the waiting keyboard reader, the record is handed over and
// written, and only then does `quit` let Game return. The two waits add up to about 2000 ms at
// worst.
void GameSession::Quit() {
  // The channel has room for one item, so the first send succeeds with nobody waiting; a later one
  // is dropped instead of blocking.
  quitBegun.SendFor(1, std::chrono::milliseconds(0));  // only the first quit key is awaited
  if (!egress.SendFor(QuitRecord(), kQuitHandOver)) {
    debug_log::Debug("quit update dropped, game connection busy");
  } else if (!quitWritten.TakeFor(kQuitWriteWait)) {
    debug_log::Debug("quit update not written in time");
  }
  quit.Send(1);
}

}  // namespace client
