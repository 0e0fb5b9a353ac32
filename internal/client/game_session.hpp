#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "internal/pong/state.hpp"
#include "internal/support/channel.hpp"

namespace client {

// A move waits until the writer takes its record; the quit key waits only so long, so that a
// stalled game connection never keeps the player in the game.
inline constexpr std::chrono::milliseconds kQuitHandOver{1000};   // ms for the quit record
inline constexpr std::chrono::milliseconds kQuitWriteWait{1000};  // ms for its write to end
// Key reads kept while a move waits for a stalled connection: minutes of a held key.
inline constexpr std::size_t kKeysAhead = 4096;  // chunks

// Whether a chunk read from the keyboard is the quit key.
bool IsQuitKey(std::string_view chunk);

// The FieldPath of the quit record; the client sends it for nothing else.
inline constexpr std::string_view kQuitPath = "Winner";

// One game as this client plays it: the local state, the handlers that change it and the
// queues that join the game's tasks.
class GameSession {
 public:
  using RenderFn = std::function<void(const pong::GameState&)>;

  // `render` draws a copy of the state after each applied update (the terminal in the game).
  explicit GameSession(RenderFn render);

  // Applies one record from the game server and draws the state.
  void stateUpdateHandler(std::string_view chunk);
  // The same for a record its caller has decoded already.
  void Apply(const pong::StateUpdate& update);
  // Acts on one read of the keyboard: a move, the quit key, or nothing.
  void handleGameInput(std::string_view chunk);

  // Moves the own paddle one step in the local state and returns the movement record that
  // tells the server (what handleGameInput sends for a movement key).
  pong::StateUpdate MoveRecord(bool up);
  // The quit record: "Winner" naming the other player.
  pong::StateUpdate QuitRecord();

  struct Snapshot {
    pong::GameState state;
    bool isPlayer1 = false;
  };
  Snapshot Current();

  support::Channel<pong::StateUpdate> egress{0};  // records for writeGameUpdates
  support::Channel<int> quit{0};                  // the end of the game, taken once by Game
  // Keyboard reads, in order, from readKeyboard to handleKeys: the keyboard is still read, and
  // the quit key seen, while a move waits.
  support::Channel<std::string> keys{kKeysAhead};
  // handleGameInput's word that it has begun to quit, so the quit key was not stuck behind a
  // move that waits.
  support::Channel<int> quitBegun{1};
  // The writer's word that the quit record's write has ended (written or failed).
  support::Channel<int> quitWritten{1};

 private:
  void Move(bool up);
  void Quit();

  RenderFn render_;
  std::mutex mu_;  // guards state and isPlayer1 together
  pong::GameState state;
  bool isPlayer1 = false;
};

}  // namespace client
